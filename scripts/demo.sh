#!/usr/bin/env bash
# The helper's whole cycle, played out in a sandbox home: the publisher makes a key and signs a
# release, nginx serves it on loopback, a legacy copy of the extension sits in a Chrome profile,
# `install` upgrades and registers it, and the extension's two requests ("status", "update") reach
# the installed helper, framed as the browser frames them, and through Chromium itself when it is
# installed. Nothing outside the sandbox and the build directory is touched; whatever the demo
# starts is stopped when it ends.
#
#   bash scripts/demo.sh [--keep]     (--keep leaves the sandbox in place to look around)
set -euo pipefail
cd "$(dirname "$0")/.."
keep=false
[[ "${1:-}" != "--keep" ]] || keep=true

bash scripts/setup.sh
# shellcheck source=tests/e2e/lib.sh
source tests/e2e/lib.sh
port=${MORVANE_DEMO_PORT:-47690}
origin="https://127.0.0.1:$port"

# The real path: macOS's temporary directory lies behind a symbolic link, which the helper refuses
# in an extension's path.
sandbox=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/morvane-demo.XXXXXX")" && pwd -P)
cleanup() {
  stop_release_server
  if $keep; then
    echo "nginx is stopped; the sandbox is kept: $sandbox"
  else
    rm -rf "$sandbox"
    echo "nginx is stopped and the sandbox removed (bash scripts/demo.sh --keep leaves it in place)."
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'echo "demo: failed at line $LINENO" >&2' ERR

step_number=0
step() {
  step_number=$((step_number + 1))
  printf '\n== %d. %s\n' "$step_number" "$*"
}
say() { printf '   %s\n' "$@"; }
# Indents what a command printed.
indented() { sed 's/^/   | /'; }
# The manifest version of an extension directory.
version_of() { sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$1/manifest.json"; }

home="$sandbox/home"
publisher="$sandbox/publisher"
www="$sandbox/www"
profile="$home/Library/Application Support/Google/Chrome"
extension="$profile/Default/UnpackedExtensions/morvane"
support="$home/Library/Application Support/MorvaneUpdater"
echo "Sandbox: $sandbox (home: $home)"

step "Build the helper (build/demo)"
build_log="$sandbox/build.log"
build() {
  if ! { cmake --preset demo "$@" && cmake --build --preset demo; } >"$build_log" 2>&1; then
    tail -30 "$build_log" >&2
    return 1
  fi
}
build
exe="$PWD/build/demo/morvane-updater"
say "$exe"

step "Publisher: create the signing key (keygen)"
public_key=$("$exe" keygen "$publisher/publisher.key")
say "key file:   $publisher/publisher.key ($(wc -c <"$publisher/publisher.key" | tr -d ' ') bytes)"
say "public key: $public_key"

step "A certificate authority and a certificate for 127.0.0.1, for the loopback release server"
make_loopback_pki "$sandbox/pki"
say "$sandbox/pki/ca.pem" "$sandbox/pki/server.pem"

step "Build the helper for this release server, key and CA"
build -DMORVANE_RELEASE_ORIGIN="$origin" -DMORVANE_PUBLISHER_KEY="$public_key" \
  -DMORVANE_CA_FILE="$sandbox/pki/ca.pem"
say "origin $origin, publisher key $public_key, CA $sandbox/pki/ca.pem"

downloads="$www/static/downloads"
release() {
  local version=$1
  make_extension "$publisher/release-$version" "$version" "$origin"
  publish_release "$exe" "$publisher/publisher.key" "$publisher/release-$version" "$version" "$www"
  say "archive:     $downloads/morvane-connect.zip ($(wc -c <"$downloads/morvane-connect.zip" | tr -d ' ') bytes)"
  say "description: $downloads/morvane-connect.update.json"
  say "signed payload: $(sed 's/.*"payload":"\([^"]*\)".*/\1/' "$downloads/morvane-connect.update.json" |
    openssl base64 -d -A)"
}

step "Publisher: pack release 2.3.0 and sign it (sign-release)"
release 2.3.0

step "Start the release server: nginx on $origin"
start_release_server "$sandbox/nginx" "$port" "$sandbox/pki/server.pem" "$sandbox/pki/server.key" "$www"
say "serving $www (configuration and logs in $sandbox/nginx)"

step "A legacy copy (2.1.0) of the extension, unpacked in the Chrome profile"
make_extension "$extension" 2.1.0 "$origin"
say "$extension (version $(version_of "$extension"))"

step "The user runs: morvane-updater install"
(cd "$home" && HOME="$home" "$exe" install) | indented
say "extension directory: $extension (version $(version_of "$extension"))"
for backup in "$(dirname "$extension")"/.morvane-backup-*; do
  say "previous version:    $backup (version $(version_of "$backup"))"
done
say "helper copy:         $support/morvane-updater"
say "configuration:       $support/config.json"
indented <"$support/config.json"
echo
host_manifest="$profile/NativeMessagingHosts/com.morvane.updater.json"
say "host manifest:       $host_manifest"
indented <"$host_manifest"
echo
id=$(sed -n 's/^    "\([a-p]\{32\}\)": {$/\1/p' "$support/config.json")
helper="$support/morvane-updater"

# ask ACTION: one framed request to the installed helper, as the browser sends it.
ask() {
  local response
  say "command:  $helper chrome-extension://$id/" "request:  {\"action\":\"$1\"}"
  response=$(ask_host "$helper" "$home" "chrome-extension://$id/" "$1")
  say "response: $response"
}

step "The extension asks for its status (framed request to the installed helper)"
ask status

step "Publisher: release 2.4.0"
release 2.4.0

step "The extension asks for an update"
ask update
say "extension directory: $extension (version $(version_of "$extension"))"
for backup in "$(dirname "$extension")"/.morvane-backup-*; do
  say "backup:              $backup (version $(version_of "$backup"))"
done
say "record of the update: $support/last-update.json"
indented <"$support/last-update.json"
echo

if command -v chromium >/dev/null; then
  step "Publisher: release 2.5.0"
  release 2.5.0
  step "Through the browser: headless Chromium loads the copy; its service worker calls the helper"
  node "$E2E_DIR/chromium.mjs" --home "$home" --user-data-dir "$profile" --extension "$extension" \
    --call "$(version_of "$extension"):status,update,status" | indented
  say "extension directory: $extension (version $(version_of "$extension"))"
else
  step "Chromium is not installed: no round trip through the browser"
fi

step "What nginx served"
indented <"$sandbox/nginx/access.log"

echo
echo "Done: everything happened below $sandbox."
