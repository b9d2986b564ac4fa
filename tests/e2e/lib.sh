# shellcheck shell=bash
# Shell functions shared by the browser test (tests/e2e/browser_test.sh) and the demo
# (scripts/demo.sh): copies of the extension from the template beside this file, a signed release,
# a loopback certificate authority, nginx as the release server and a framed request to the host.
# Source it; paths given to these functions must be absolute.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Debian installs nginx in /usr/sbin, which is not on every user's PATH.
nginx_command() {
  command -v nginx || { [[ -x /usr/sbin/nginx ]] && echo /usr/sbin/nginx; }
}

# Writes a copy of the extension into DIR: the template's 13 files with VERSION and ORIGIN (the
# release server's, which the manifest must name as its one host permission) filled in, and the
# manifest's "key" set to KEY, or left out when KEY is empty.
#   make_extension DIR VERSION ORIGIN [KEY]
make_extension() {
  local dir=$1 version=$2 origin=$3 key=${4:-} file
  local without_key=()
  [[ -n "$key" ]] || without_key=(-e '/"key": "@KEY@"/d')
  mkdir -p "$dir"
  (cd "$E2E_DIR/extension" && find . -type f) | while read -r file; do
    mkdir -p "$(dirname "$dir/$file")"
    case "$file" in
      *.png) cp "$E2E_DIR/extension/$file" "$dir/$file" ;;
      *) sed "${without_key[@]}" -e "s|@VERSION@|$version|g" -e "s|@ORIGIN@|$origin|g" \
           -e "s|@KEY@|$key|g" "$E2E_DIR/extension/$file" >"$dir/$file" ;;
    esac
  done
}

# A Base64 RSA public key (DER) in the form a manifest's "key" takes.
make_manifest_key() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 2>/dev/null |
    openssl pkey -pubout -outform DER | openssl base64 -A
}

# Packs the copy in DIR as a release archive (its files only, no directory entries) and signs it
# with the publisher key, both at the URL paths the helper fetches below the served directory WWW.
#   publish_release EXECUTABLE KEY_FILE DIR VERSION WWW
publish_release() {
  local exe=$1 key=$2 dir=$3 version=$4 www=$5
  local downloads="$www/static/downloads"
  mkdir -p "$downloads"
  rm -f "$downloads/morvane-connect.zip"
  (cd "$dir" && zip -q -X -D -r "$downloads/morvane-connect.zip" .)
  "$exe" sign-release "$key" "$downloads/morvane-connect.zip" "$version" \
    "$downloads/morvane-connect.update.json"
}

# A certificate authority (ca.pem) and a server certificate for 127.0.0.1 that it signed
# (server.pem, server.key), in DIR.
make_loopback_pki() {
  local dir=$1
  mkdir -p "$dir"
  cp "$E2E_DIR/../support/loopback-pki.cnf" "$dir/openssl.cnf"
  (
    cd "$dir"
    openssl req -x509 -config openssl.cnf -extensions ca -subj "/CN=Morvane loopback CA" \
      -days 30 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem
    openssl req -new -config openssl.cnf -subj "/CN=127.0.0.1" \
      -newkey rsa:2048 -nodes -keyout server.key -out server.csr
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 \
      -extfile openssl.cnf -extensions server -out server.pem
  ) >/dev/null 2>"$dir/openssl.log" || {
    cat "$dir/openssl.log" >&2
    return 1
  }
}

# Whether something accepts connections on 127.0.0.1:PORT.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Starts nginx serving WWW over TLS on 127.0.0.1:PORT with the certificate CERT and its key, with
# its configuration, logs and temporary files in PREFIX. Sets RELEASE_SERVER_PID; returns once
# the server accepts connections, or fails with nginx's error log.
#   start_release_server PREFIX PORT CERT CERT_KEY WWW
start_release_server() {
  local prefix=$1 port=$2 cert=$3 cert_key=$4 www=$5
  if port_open "$port"; then
    echo "port $port on 127.0.0.1 is already taken" >&2
    return 1
  fi
  mkdir -p "$prefix/temp"
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@CERT@|$cert|g" \
    -e "s|@CERT_KEY@|$cert_key|g" -e "s|@ROOT@|$www|g" \
    "$E2E_DIR/nginx.conf.in" >"$prefix/nginx.conf"
  # -e: the error log before the configuration names one; the build's default may be a system path.
  local nginx
  nginx=$(nginx_command) || {
    echo "nginx is not installed" >&2
    return 1
  }
  "$nginx" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" \
    </dev/null >>"$prefix/nginx.out" 2>&1 &
  RELEASE_SERVER_PID=$!
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    if ! kill -0 "$RELEASE_SERVER_PID" 2>/dev/null; then
      wait "$RELEASE_SERVER_PID" 2>/dev/null || true
      RELEASE_SERVER_PID=
      echo "nginx exited before it served:" >&2
      cat "$prefix/nginx.out" "$prefix/error.log" >&2 2>/dev/null || true
      return 1
    fi
    port_open "$port" && return 0
    sleep 0.1
  done
  echo "nginx did not accept connections on port $port in time" >&2
  stop_release_server
  return 1
}

# Stops the server that start_release_server started, if it runs.
stop_release_server() {
  if [[ -n "${RELEASE_SERVER_PID:-}" ]]; then
    kill "$RELEASE_SERVER_PID" 2>/dev/null || true
    wait "$RELEASE_SERVER_PID" 2>/dev/null || true
    RELEASE_SERVER_PID=
  fi
  return 0
}

# Sends one framed request to the host as the browser would, with HOME as the user's home, and
# prints the JSON of the reply.
#   ask_host EXECUTABLE HOME ORIGIN ACTION
ask_host() {
  HOME=$2 node "$E2E_DIR/native_request.mjs" "$1" "$3" "$4"
}
