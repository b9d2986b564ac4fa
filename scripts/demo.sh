#!/usr/bin/env bash
# Builds the helper and asks it for "status" in a sandbox home, as a browser would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exe="$PWD/build/release/morvane-updater"

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
echo "Sandbox home: $sandbox"
request='{"action":"status"}'
echo "Request to the host: $request"
response=$(python3 - "$exe" "$sandbox" "$request" <<'PY'
import struct, subprocess, sys
exe, home, request = sys.argv[1], sys.argv[2], sys.argv[3].encode()
frame = struct.pack("<I", len(request)) + request
out = subprocess.run([exe, "chrome-extension://lkhibglpipabmpokebebeanofnkocccd/"],
                     input=frame, capture_output=True, env={"HOME": home}).stdout
length = struct.unpack("<I", out[:4])[0]
print(f"{length} bytes: {out[4:4 + length].decode()}")
PY
)
echo "Response frame: $response"
