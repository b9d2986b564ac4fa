// Starts headless Chromium with unpacked extensions and has each extension's service worker call
// the native messaging host, as the extension itself would. Talks the DevTools protocol over the
// pipe (descriptor 3 carries commands to the browser, 4 its answers and events; each message is
// JSON ending in a NUL byte), so it needs nothing beyond Node itself.
//
//   node chromium.mjs --home DIR --user-data-dir DIR --extension DIR... \
//        [--call VERSION:ACTION[,ACTION...]]... [--chromium BIN] [--timeout SECONDS]
//
// An extension is picked out by the version its manifest declares; its calls run in the order
// given, one after the other. Prints one line per extension, "ID VERSION loaded", then one line
// per call, "ID VERSION ACTION REPLY": REPLY is the reply as JSON, or "error: " and the message
// the browser rejected the call with. Exits 1, with the browser's own output, on any failure.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

const hostName = "com.morvane.updater";

const { values: options } = parseArgs({
  options: {
    chromium: { type: "string", default: "chromium" },
    home: { type: "string" },
    "user-data-dir": { type: "string" },
    extension: { type: "string", multiple: true, default: [] },
    call: { type: "string", multiple: true, default: [] },
    timeout: { type: "string", default: "60" },
  },
});
if (!options.home || !options["user-data-dir"] || options.extension.length === 0) {
  console.error("usage: node chromium.mjs --home DIR --user-data-dir DIR --extension DIR...");
  process.exit(2);
}
const calls = new Map();
for (const call of options.call) {
  const split = call.lastIndexOf(":");
  if (split <= 0) throw new Error(`--call wants VERSION:ACTIONS, got "${call}"`);
  calls.set(call.slice(0, split), call.slice(split + 1).split(","));
}
const deadline = Date.now() + Number(options.timeout) * 1000;

// Kept for the report when something fails, less the complaints about a missing D-Bus that a
// headless browser makes on a machine without a desktop session.
let browserOutput = "";
const keepOutput = (chunk) => {
  const lines = chunk.toString("utf8").split("\n").filter((line) => !/dbus/i.test(line));
  browserOutput = (browserOutput + lines.join("\n")).slice(-20000);
};

class Browser {
  constructor() {
    // The browser writes below HOME and the temporary directory whatever the user-data-dir says,
    // and follows XDG_* variables out of it: keep all of that inside the given home.
    const env = Object.fromEntries(
      Object.entries(process.env).filter(([name]) => !name.startsWith("XDG_")),
    );
    env.HOME = options.home;
    env.TMPDIR = join(options.home, "tmp");
    mkdirSync(env.TMPDIR, { recursive: true });
    const args = [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${options["user-data-dir"]}`,
      "--remote-debugging-pipe",
      `--load-extension=${options.extension.join(",")}`,
      "about:blank",
    ];
    this.process = spawn(options.chromium, args, {
      env,
      stdio: ["ignore", "pipe", "pipe", "pipe", "pipe"],
    });
    // "error" instead of "exit" when the browser could not be started at all.
    this.exited = new Promise((resolve) => {
      this.process.once("exit", resolve);
      this.process.once("error", (error) => {
        this.failAll(new Error(`cannot start ${options.chromium}: ${error.message}`));
        resolve(null);
      });
    });
    this.process.stdout.on("data", keepOutput);
    this.process.stderr.on("data", keepOutput);
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.received = Buffer.alloc(0);
    this.process.stdio[4].on("data", (chunk) => this.receive(chunk));
    this.process.stdio[3].on("error", (error) => this.failAll(error));
    this.exited.then((code) => this.failAll(new Error(`the browser exited (${code})`)));
  }

  receive(chunk) {
    this.received = Buffer.concat([this.received, chunk]);
    for (let end; (end = this.received.indexOf(0)) >= 0; ) {
      const message = JSON.parse(this.received.subarray(0, end).toString("utf8"));
      this.received = this.received.subarray(end + 1);
      if (message.id !== undefined) {
        const waiting = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) waiting?.reject(new Error(`${waiting.method}: ${message.error.message}`));
        else waiting?.resolve(message.result);
      } else {
        for (const listener of this.listeners) listener(message);
      }
    }
  }

  failAll(error) {
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
    this.failure ??= error;
  }

  send(method, params = {}, sessionId) {
    if (this.failure) return Promise.reject(this.failure);
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.process.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  async evaluate(sessionId, expression) {
    const answer = await this.send(
      "Runtime.evaluate",
      { expression, awaitPromise: true, returnByValue: true },
      sessionId,
    );
    if (answer.exceptionDetails) {
      const { exception, text } = answer.exceptionDetails;
      throw new Rejected((exception?.description?.split("\n")[0] ?? text).replace(/^Error: /, ""));
    }
    return answer.result.value;
  }

  async close() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    // A browser that hangs or no longer listens is killed after a while.
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 10_000);
    if (this.failure) this.process.kill("SIGTERM");
    else this.send("Browser.close").catch(() => {});
    await this.exited;
    clearTimeout(timer);
  }
}

// A call that the page's code saw fail, as opposed to a fault of this driver.
class Rejected extends Error {}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Rejects with "timed out waiting for WHAT" once the run's deadline has passed.
async function withDeadline(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    const fail = () => reject(new Error(`timed out waiting for ${what}`));
    timer = setTimeout(fail, Math.max(0, deadline - Date.now()));
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The service-worker target of every loaded extension, by extension ID.
function extensionWorkers(browser, count) {
  const workers = new Map();
  return new Promise((resolve) => {
    const seen = (info) => {
      const match = /^chrome-extension:\/\/([a-p]{32})\//.exec(info.url);
      if (info.type !== "service_worker" || !match || workers.has(match[1])) return;
      workers.set(match[1], info.targetId);
      if (workers.size === count) {
        browser.listeners.delete(listener);
        resolve(workers);
      }
    };
    const listener = ({ method, params }) => {
      if (method === "Target.targetCreated" || method === "Target.targetInfoChanged")
        seen(params.targetInfo);
    };
    browser.listeners.add(listener);
  });
}

async function attach(browser, targetId) {
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
  // The extension APIs appear on the worker's global a little after it starts.
  while (
    (await browser.evaluate(sessionId, "typeof globalThis.chrome?.runtime?.sendNativeMessage")) !==
    "function"
  ) {
    if (Date.now() > deadline) throw new Error("timed out waiting for the extension APIs");
    await sleep(100);
  }
  return sessionId;
}

async function main(browser) {
  const found = extensionWorkers(browser, options.extension.length);
  await browser.send("Target.setDiscoverTargets", { discover: true });
  const workers = await withDeadline(found, "the extensions' service workers");

  const loaded = [];
  for (const [id, targetId] of workers) {
    const sessionId = await withDeadline(attach(browser, targetId), `the worker of ${id}`);
    const version = await browser.evaluate(sessionId, "chrome.runtime.getManifest().version");
    loaded.push({ id, version, sessionId });
    console.log(`${id} ${version} loaded`);
  }
  for (const { id, version, sessionId } of loaded) {
    for (const action of calls.get(version) ?? []) {
      const expression =
        `chrome.runtime.sendNativeMessage(${JSON.stringify(hostName)}, ` +
        `{action: ${JSON.stringify(action)}})`;
      let reply;
      try {
        reply = JSON.stringify(
          await withDeadline(browser.evaluate(sessionId, expression), `the reply to ${action}`),
        );
      } catch (error) {
        if (!(error instanceof Rejected)) throw error;
        reply = `error: ${error.message}`;
      }
      console.log(`${id} ${version} ${action} ${reply}`);
    }
  }
}

const browser = new Browser();
// Stopped from outside (a test's timeout, Ctrl-C): take the browser along.
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    browser.process.kill("SIGKILL");
    process.exit(1);
  });
}
try {
  await main(browser);
} catch (error) {
  console.error(`chromium driver: ${error.message}\n--- browser output ---\n${browserOutput}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
