// Sends one request to a native messaging host the way the browser does (the caller's origin as
// the first argument, a little-endian length before the JSON) and prints the JSON of its framed
// reply. The host reads HOME from the environment this runs in.
//
//   node native_request.mjs EXECUTABLE ORIGIN ACTION
import { spawnSync } from "node:child_process";

const [executable, origin, action] = process.argv.slice(2);
if (!executable || !origin || !action) {
  console.error("usage: node native_request.mjs EXECUTABLE ORIGIN ACTION");
  process.exit(2);
}

const body = Buffer.from(JSON.stringify({ action }));
const length = Buffer.alloc(4);
length.writeUInt32LE(body.length);
const run = spawnSync(executable, [origin], {
  input: Buffer.concat([length, body]),
  timeout: 60_000,
});
if (run.error) {
  console.error(`cannot run ${executable}: ${run.error.message}`);
  process.exit(1);
}

const out = run.stdout;
const announced = out.length >= 4 ? out.readUInt32LE(0) : -1;
if (run.status !== 0 || announced !== out.length - 4) {
  console.error(
    `host ${executable} exited with ${run.status ?? run.signal} and wrote ${out.length} bytes ` +
      `(announced ${announced}): ${out.toString("utf8")}${run.stderr.toString("utf8")}`,
  );
  process.exit(1);
}
process.stdout.write(out.subarray(4).toString("utf8") + "\n");
