// Morvane 同步助手 @VERSION@: lets the Morvane page ask for the helper's status.
window.addEventListener("message", (event) => {
  if (event.source !== window || event.data?.type !== "morvane-check") return;
  chrome.runtime.sendMessage({ action: "status" }, (reply) =>
    window.postMessage({ type: "morvane-status", reply }, event.origin));
});
