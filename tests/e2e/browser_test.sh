#!/usr/bin/env bash
# The product end to end: a real Chromium loads copies of the extension from a profile, `install`
# of the test executable finds and registers them, and each copy's service worker calls the host
# through the browser's native messaging, which starts the installed helper; "update" fetches a
# release signed with `sign-release` from nginx over TLS.
#
#   browser_test.sh TEST_EXECUTABLE PKI_TOOL PORT PUBLISHER_KEY
#
# TEST_EXECUTABLE is built for https://127.0.0.1:PORT and trusts the CA in the directory that
# PKI_TOOL prints; PUBLISHER_KEY is the key its compiled-in public key belongs to.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
exe=$(absolute "$1") pki_tool=$(absolute "$2") port=$3 publisher_key=$(absolute "$4")
origin="https://127.0.0.1:$port"

missing=()
for tool in chromium node openssl zip flock; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
nginx_command >/dev/null || missing+=(nginx)
if ((${#missing[@]})); then
  echo "FAIL - not installed: ${missing[*]} (scripts/setup.sh installs them)"
  exit 1
fi

pki=$("$pki_tool")
# Other tests run their own server on this port while they hold this lock: wait for it, and hold
# it to the end. The lock stays with flock(1), so nothing started below inherits it.
if [[ -z "${MORVANE_E2E_LOCKED:-}" ]]; then
  MORVANE_E2E_LOCKED=1 exec flock -o "$pki/server.lock" bash "$0" "$@"
fi

work=$(mktemp -d)
driver_pid=
cleanup() {
  [[ -z "$driver_pid" ]] || kill "$driver_pid" 2>/dev/null || true
  stop_release_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
pass() { echo "ok - $1"; }
fail() {
  echo "FAIL - $1"
  failures=$((failures + 1))
}
# same DESCRIPTION EXPECTED ACTUAL (an empty EXPECTED is a fault of the test run, never a match)
same() {
  if [[ -n "$2" && "$2" == "$3" ]]; then
    pass "$1"
  else
    fail "$1"
    printf '  expected: %s\n  actual:   %s\n' "$2" "$3"
  fi
}

home="$work/home"
chrome="$home/Library/Application Support/Google/Chrome"
unpacked="$chrome/Default/UnpackedExtensions"
plain="$unpacked/morvane"            # no "key": the browser derives its ID from the path
keyed="$unpacked/morvane-keyed"      # with a "key": the ID comes from the key
stranger="$home/Downloads/morvane"   # loaded by the browser but never installed
# Each copy declares its own version, so the driver's lines and the replies tell them apart.
make_extension "$plain" 2.2.0 "$origin"
make_extension "$keyed" 2.2.1 "$origin" "$(make_manifest_key)"
make_extension "$stranger" 2.2.2 "$origin"
cp -R "$plain" "$work/plain-before"
cp -R "$keyed" "$work/keyed-before"

release="$work/release-2.3.0"
make_extension "$release" 2.3.0 "$origin"
publish_release "$exe" "$publisher_key" "$release" 2.3.0 "$work/www"
start_release_server "$work/nginx" "$port" "$pki/server.pem" "$pki/server.key" "$work/www"

installed=$(cd "$work" && HOME="$home" "$exe" install 2>&1) || {
  fail "install of the test executable"
  echo "$installed"
  exit 1
}
same "install finds and connects both copies in the Chrome profile" \
  "安装完成，已连接 2 个 Morvane 扩展。回到网页点击「重新检测」。" "$installed"

# "ID<tab>browser<tab>path" per recorded copy.
recorded=$(node -e '
  const { targets } = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const [id, target] of Object.entries(targets))
    console.log([id, target.browser, target.path].join("\t"));
' "$home/Library/Application Support/MorvaneUpdater/config.json")
recorded_id() { awk -F'\t' -v path="$1" '$2 == "chrome" && $3 == path { print $1 }' <<<"$recorded"; }

driver_out="$work/driver.out"
node "$E2E_DIR/chromium.mjs" --home "$home" --user-data-dir "$chrome" \
  --extension "$plain" --extension "$keyed" --extension "$stranger" \
  --call 2.2.0:status,update,update,status --call 2.2.1:status --call 2.2.2:status \
  >"$driver_out" &
driver_pid=$!
driver_status=0
wait "$driver_pid" || driver_status=$?
driver_pid=
cat "$driver_out"
if ((driver_status != 0)); then
  fail "the browser run"
  exit 1
fi

browser_id() { awk -v version="$1" '$2 == version && $3 == "loaded" { print $1 }' "$driver_out"; }
# "ACTION REPLY" of the Nth call of the copy with that version.
reply() {
  awk -v version="$1" '$2 == version && $3 != "loaded"' "$driver_out" | sed -n "$2s/^[^ ]* [^ ]* //p"
}

same "the browser's ID of the copy without a key is the one install recorded" \
  "$(recorded_id "$plain")" "$(browser_id 2.2.0)"
same "the browser's ID of the copy with a key is the one install recorded" \
  "$(recorded_id "$keyed")" "$(browser_id 2.2.1)"
same "nothing else is recorded" 2 "$(wc -l <<<"$recorded" | tr -d ' ')"

same "status reports the copy's version and the helper's" \
  'status {"ok":true,"helper_version":"1.1.0","version":"2.2.0"}' "$(reply 2.2.0 1)"
same "status of the copy with a key reports its own version" \
  'status {"ok":true,"helper_version":"1.1.0","version":"2.2.1"}' "$(reply 2.2.1 1)"
same "update applies the newer signed release from nginx" \
  'update {"ok":true,"helper_version":"1.1.0","version":"2.3.0","updated":true}' "$(reply 2.2.0 2)"
same "a second update finds the copy current" \
  'update {"ok":true,"helper_version":"1.1.0","version":"2.3.0"}' "$(reply 2.2.0 3)"
same "status after the update reports the new version" \
  'status {"ok":true,"helper_version":"1.1.0","version":"2.3.0"}' "$(reply 2.2.0 4)"
same "the browser refuses a copy whose ID is not registered" \
  'status error: Access to the specified native messaging host is forbidden.' "$(reply 2.2.2 1)"

if diff -r "$release" "$plain" >/dev/null; then
  pass "the updated directory holds the release's files"
else
  fail "the updated directory holds the release's files"
  diff -r "$release" "$plain" | head -20 || true
fi
backups=()
for entry in "$unpacked"/.morvane-backup-*; do [[ -e "$entry" ]] && backups+=("$entry"); done
same "one backup directory beside the extension directory" 1 "${#backups[@]}"
if ((${#backups[@]} == 1)) && diff -r "$work/plain-before" "${backups[0]}" >/dev/null; then
  pass "the backup holds the previous version's files"
else
  fail "the backup holds the previous version's files"
fi
if diff -r "$work/keyed-before" "$keyed" >/dev/null; then
  pass "the copy that was not updated is unchanged"
else
  fail "the copy that was not updated is unchanged"
fi
same "nginx served the description and the archive once for each update" \
  "2 2" "$(grep -c '"GET /static/downloads/morvane-connect.update.json HTTP/1.1" 200 ' \
    "$work/nginx/access.log") $(grep -c '"GET /static/downloads/morvane-connect.zip HTTP/1.1" 200 ' \
    "$work/nginx/access.log")"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
