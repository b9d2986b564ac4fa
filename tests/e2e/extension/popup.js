// Morvane 同步助手 @VERSION@: shows the helper's answer in the popup.
const state = document.getElementById("state");
const show = (reply) => (state.textContent = JSON.stringify(reply));
chrome.runtime.sendMessage({ action: "status" }, show);
document.getElementById("update").onclick = () => chrome.runtime.sendMessage({ action: "update" }, show);
