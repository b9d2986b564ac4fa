#!/usr/bin/env bash
# Installs whatever the build, the tests and the demo need and is not there yet.
# Debian/Ubuntu through apt-get (as root, or with sudo); macOS through Homebrew.
set -euo pipefail

debian_packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libsodium-dev libzip-dev libre2-dev
  libgtest-dev libgmock-dev
  python3 openssl zip
  chromium nginx-light nodejs
  clang-16 libclang-rt-16-dev valgrind
)
# No Chromium among Homebrew's formulae: on macOS the demo leaves out the browser's round trip.
brew_packages=(cmake pkg-config curl libsodium libzip re2 googletest python openssl nginx node)

if [[ "$(uname -s)" == "Darwin" ]]; then
  missing=()
  for p in "${brew_packages[@]}"; do brew list --formula "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if ((${#missing[@]})); then brew install "${missing[@]}"; fi
  exit 0
fi

missing=()
for p in "${debian_packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ "$(id -u)" == 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
