#!/usr/bin/env bash
# Installs what the program needs to build and run ("run"), or also what the
# tests need ("test"). Only packages that are missing are installed, so a
# second call costs nothing.
set -euo pipefail
mode=${1:-run}

# The program: the compiler, the HTTP server, JSON, the workbook reader
# (libzip, pugixml, and libexpat to stream the statement's XML parts), the
# auditor package (libzip), Unicode classes for names (utf8proc), text
# recognition with Danish (tesseract), and an emoji font so the journal's
# 📱, 🖼 and 📎 show in the window on a plain Linux desktop.
pkgs=(cmake g++ make pkg-config libcpp-httplib-dev libsimdjson-dev nlohmann-json3-dev
  libzip-dev zlib1g-dev libexpat1-dev libpugixml-dev libutf8proc-dev tesseract-ocr tesseract-ocr-dan
  fonts-noto-color-emoji)
if [ "$mode" = test ]; then
  # The tests: unit tests and benchmarks, the browser, PDF and image tools,
  # a QR reader, clang with libFuzzer and the sanitizers, zip tools and a
  # spreadsheet program to open what the program writes.
  pkgs+=(libgtest-dev libbenchmark-dev chromium poppler-utils nodejs npm
    clang-16 libclang-rt-16-dev libfuzzer-16-dev zbar-tools imagemagick fonts-dejavu-core
    zip unzip libreoffice-calc-nogui)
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
