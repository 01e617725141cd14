#!/usr/bin/env bash
# Installs what the program needs to build and run ("run"), or also what the
# tests need ("test"). Only packages that are missing are installed, so a
# second call costs nothing.
set -euo pipefail
mode=${1:-run}

pkgs=(cmake g++ make pkg-config libcpp-httplib-dev libsimdjson-dev nlohmann-json3-dev)
if [ "$mode" = test ]; then
  pkgs+=(libgtest-dev libbenchmark-dev chromium poppler-utils nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node and npm may come from outside Debian's packages on this kind of machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  keep=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || keep+=("$p"); done
  missing=("${keep[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installerer: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2 || true
  $sudo apt-get install -y -q "${missing[@]}" >&2
fi

if [ "$mode" = test ]; then
  cd "$(dirname "$0")/.."
  if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund >&2
  fi
fi
