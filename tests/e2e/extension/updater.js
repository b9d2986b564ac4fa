// Morvane 同步助手 @VERSION@: the one call to the native messaging host.
const helperName = "com.morvane.updater";

function askHelper(action) {
  return chrome.runtime.sendNativeMessage(helperName, { action });
}
