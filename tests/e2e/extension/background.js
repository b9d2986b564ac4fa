// Morvane 同步助手 @VERSION@: forwards the page's requests to the helper and returns its answer.
importScripts("updater.js");

chrome.runtime.onMessage.addListener((message, _sender, reply) => {
  askHelper(message.action).then(reply, (error) => reply({ ok: false, error: String(error) }));
  return true;
});
