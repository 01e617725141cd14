#!/usr/bin/env bash
# Installs what the Windows build needs and cross-builds the host's
# libraries for it. The compiler (mingw-w64 with POSIX threads), Wine and
# NSIS come from Debian's packages; the libraries are built from Debian's
# own source packages (the same versions the Linux build links), as static
# libraries, into a cache folder:
#
#   build-win-deps/prefix   headers, static libraries, pkg-config and CMake files
#   build-win-deps/src      the unpacked source packages
#   build-win-deps/stamps   one file per library: the version and recipe built
#
# A library is built again only when its source version or its recipe here
# changes, so a second call costs a few seconds. KIVO_WIN_DEPS names another
# cache folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
CACHE=${KIVO_WIN_DEPS:-$ROOT/build-win-deps}
PREFIX=$CACHE/prefix
TOOLCHAIN=$ROOT/cmake/windows-toolchain.cmake
export KIVO_WIN_DEPS=$CACHE

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# --- Debian packages -------------------------------------------------------
# The cross compiler, Wine to run and test the program, NSIS for the setup,
# dpkg-dev to unpack source packages, CMake and pkg-config to build, python3
# to split cpp-httplib's header, and nlohmann-json's header.
pkgs=(g++-mingw-w64-x86-64-posix wine wine64 nsis dpkg-dev cmake make pkg-config python3 nlohmann-json3-dev)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installerer: ${missing[*]}" >&2
  $sudo apt-get update -q >&2 || true
  # Wine's recommendations (fonts, sound, graphics drivers) serve a desktop,
  # not a console program under test.
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# --- Source packages -------------------------------------------------------
# Debian reaches its source packages like its binary ones once a deb-src
# entry names the same archive. Where none exists, one is added beside each
# entry of this Debian release (not beside other vendors' entries).
add_deb_src() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "kan ikke finde Debian-udgivelsens navn i /etc/os-release" >&2; exit 1; }
  local out=/etc/apt/sources.list.d/kivo-deb-src.sources
  local stanzas=""
  # deb822 files: copy each enabled "Types: deb" stanza of this release as deb-src.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$out" ] || continue
    stanzas+=$(awk -v rel="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && ok) {
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          printf "\n"
        }
        types = uris = suites = comps = signed = ""; enabled = ""; ok = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = $1; sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
        if (key == "Types") types = val
        else if (key == "URIs") uris = val
        else if (key == "Suites") {
          suites = val; n = split(val, s, /[ \t]+/)
          for (i = 1; i <= n; i++) if (s[i] ~ ("^" rel "(-updates|-security|-backports)?$")) ok = 1
        }
        else if (key == "Components") comps = val
        else if (key == "Signed-By") signed = val
        else if (key == "Enabled") enabled = tolower(val)
      }
      END { flush() }' "$f")
    stanzas+=$'\n'
  done
  # One-line files: "deb [options] URI suite components" of this release.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    stanzas+=$(awk -v rel="$codename" '
      $1 == "deb" {
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps " " $j
        if (suite ~ ("^" rel "(-updates|-security|-backports)?$")) {
          signed = ""
          if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", uri, suite, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          printf "\n"
        }
      }' "$f")
    stanzas+=$'\n'
  done
  if [ -z "${stanzas//[$'\n']/}" ]; then
    echo "fandt ingen Debian-kilde ($codename) at tilføje deb-src for" >&2
    exit 1
  fi
  echo "Tilføjer deb-src for $codename: $out" >&2
  printf '# Added by Kivo Regnskab'"'"'s scripts/windows/deps.sh: Debian source packages\n# for the Windows build'"'"'s libraries.\n\n%s' "$stanzas" | $sudo tee "$out" >/dev/null
  $sudo apt-get update -q >&2
}

if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
  add_deb_src
fi

# The Linux build's library of each source package: its version is built
# for Windows too, while the archive still has it.
declare -A linux_dev=([zlib]=zlib1g-dev [libzip]=libzip-dev [expat]=libexpat1-dev [utf8proc]=libutf8proc-dev
  [simdjson]=libsimdjson-dev [cpp-httplib]=libcpp-httplib-dev [googletest]=libgtest-dev)

# The versions of a source package to try, best first: the one the Linux
# build links when the archive lists it, then every listed one, newest first.
source_versions() {
  local name=$1 mine v i
  local -a sorted=()
  # Newest first, by dpkg's own comparison (an insertion sort of a few).
  while read -r v; do
    [ -n "$v" ] || continue
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "$v" gt "${sorted[i - 1]}" || break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$v
  done < <(apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  mine=$(dpkg-query -W -f='${source:Version}' "${linux_dev[$name]}" 2>/dev/null || true)
  for v in "${sorted[@]}"; do [ "$v" = "$mine" ] && echo "$v"; done
  for v in "${sorted[@]}"; do [ "$v" = "$mine" ] || echo "$v"; done
}

mkdir -p "$CACHE/src" "$CACHE/stamps" "$PREFIX"
exec 7>"$CACHE/.lock"
flock 7

# The cross build's common settings: static, release, this toolchain, and
# the cache as the only place to find other libraries.
cmake_cross() {
  cmake -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null
}

jobs=${KIVO_JOBS:-2}

# Builds and installs a configured build folder.
cmake_make() {
  cmake --build "$1" -j"$jobs" >/dev/null
  cmake --install "$1" >/dev/null
}

# Writes the pkg-config file of a library whose own build makes none
# usable here: write_pc <file name> <Name> <Description> <Version> <Libs> <Cflags>.
write_pc() {
  mkdir -p "$PREFIX/lib/pkgconfig"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: %s\nDescription: %s\nVersion: %s\nLibs: -L${libdir} %s\nCflags: -I${includedir}%s\n' \
    "$PREFIX" "$2" "$3" "$4" "$5" "$6" >"$PREFIX/lib/pkgconfig/$1.pc"
}

# The source folder of a package: the first of its versions (source_versions)
# that is in the cache or can be fetched. A version the archive lists but
# does not serve (a mirror without it) is remembered as such and not asked
# for again. Sets src and version.
fetch_source() {
  local name=$1 v plain work unpacked
  while read -r v; do
    [ -n "$v" ] || continue
    plain=${v#*:}  # no epoch in file names
    src=$CACHE/src/$name-$plain
    version=$plain
    [ -d "$src" ] && return 0
    [ -e "$CACHE/src/.unreachable-$name-$plain" ] && continue
    work=$(mktemp -d "$CACHE/src/.fetch-XXXXXX")
    if (cd "$work" && apt-get source -q "$name=$v" >"$work/log" 2>&1); then
      unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
      mv "$unpacked" "$src"
      rm -rf "$work"
      return 0
    fi
    echo "   $name $v kunne ikke hentes; prøver en anden version" >&2
    touch "$CACHE/src/.unreachable-$name-$plain"
    rm -rf "$work"
  done < <(source_versions "$name")
  echo "kildepakken $name kunne ikke hentes (apt-get source)" >&2
  exit 1
}

# A library here is only ever linked statically, so what it needs itself
# (Libs.private) belongs to every link: folded into Libs.
static_pc() {
  local pc=$1 private
  private=$(sed -n 's/^Libs.private:[ \t]*//p' "$pc")
  sed -i -e '/^Libs.private:/d' -e "s|^Libs:\(.*\)$|Libs:\1 $private|" "$pc"
}

build_zlib() {
  local src=$1 b=$CACHE/build/zlib
  rm -rf "$b"
  # Only the static library: zlib's CMake file builds and installs the DLL
  # with it, so the two targets are built and copied by hand.
  (cd "$CACHE" && cmake_cross -S "$src" -B "$b")
  cmake --build "$b" --target zlibstatic -j"$jobs" >/dev/null
  mkdir -p "$PREFIX/lib" "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  cp "$b/libzlibstatic.a" "$PREFIX/lib/libz.a"
  cp "$src/zlib.h" "$b/zconf.h" "$PREFIX/include/"
  local v
  v=$(sed -n 's/^#define ZLIB_VERSION "\([^"]*\)".*/\1/p' "$src/zlib.h")
  write_pc zlib zlib "zlib compression library" "$v" -lz ""
}

build_libzip() {
  local src=$1 b=$CACHE/build/libzip
  rm -rf "$b"
  # Zlib alone: the host writes and reads Deflate, nothing encrypted.
  cmake_cross -S "$src" -B "$b" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a"
  cmake_make "$b"
  static_pc "$PREFIX/lib/pkgconfig/libzip.pc"
}

build_expat() {
  local src=$1 b=$CACHE/build/expat
  # The source package holds the library in expat/ (upstream's repository layout) or at its top.
  [ -f "$src/expat/CMakeLists.txt" ] && src=$src/expat
  rm -rf "$b"
  # Debian's security patches test "#if XML_DTD == 1" (and XML_GE), which
  # expat's CMake config header leaves defined but empty.
  cmake_cross -S "$src" -B "$b" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  sed -i -e 's/^#define XML_DTD *$/#define XML_DTD 1/' -e 's/^#define XML_GE *$/#define XML_GE 1/' \
    -e 's/^#define XML_NS *$/#define XML_NS 1/' "$b/expat_config.h"
  cmake_make "$b"
  # Static use of the library needs XML_STATIC in every user.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DXML_STATIC/' "$PREFIX/lib/pkgconfig/expat.pc"
}

build_utf8proc() {
  local src=$1 b=$CACHE/build/utf8proc
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  cmake_make "$b"
  local v
  v=$(sed -n 's/^#define UTF8PROC_VERSION_MAJOR \([0-9]*\).*/\1/p' "$src/utf8proc.h").$(sed -n 's/^#define UTF8PROC_VERSION_MINOR \([0-9]*\).*/\1/p' "$src/utf8proc.h")
  # Static use needs UTF8PROC_STATIC in every user.
  write_pc libutf8proc libutf8proc "UTF8 processing" "$v" -lutf8proc " -DUTF8PROC_STATIC"
}

build_simdjson() {
  local src=$1 b=$CACHE/build/simdjson
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
  cmake_make "$b"
}

build_cpp_httplib() {
  local src=$1 b=$CACHE/build/cpp-httplib
  rm -rf "$b"
  mkdir -p "$b" "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  # The header-only form costs ~20 s in every file that includes it; split
  # once, its .cc becomes a static library and the header stays light.
  python3 "$src/split.py" -o "$b/split" >/dev/null
  # The split header ends by taking back its "poll" macro, which the .cc
  # needs on Windows, where the call is WSAPoll.
  {
    echo '#include "httplib.h"'
    echo '#define poll(fds, nfds, timeout) WSAPoll(fds, nfds, timeout)'
    grep -v '^#include "httplib.h"' "$b/split/httplib.cc"
  } >"$b/httplib.cc"
  local cxx=x86_64-w64-mingw32-g++-posix
  $cxx -std=c++17 -O2 -DCPPHTTPLIB_USE_POLL -I"$b/split" -c "$b/httplib.cc" -o "$b/httplib.o"
  x86_64-w64-mingw32-ar rcs "$PREFIX/lib/libcpp-httplib.a" "$b/httplib.o"
  cp "$b/split/httplib.h" "$PREFIX/include/httplib.h"
  local v
  v=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\([^"]*\)".*/\1/p' "$src/httplib.h")
  write_pc cpp-httplib cpp-httplib "A C++ HTTP/HTTPS server and client library" "$v" \
    "-lcpp-httplib -lws2_32 -lcrypt32" " -DCPPHTTPLIB_USE_POLL"
}

build_googletest() {
  local src=$1 b=$CACHE/build/googletest
  rm -rf "$b"
  # The unit tests' framework; they run under Wine.
  cmake_cross -S "$src" -B "$b" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
  cmake_make "$b"
}

# nlohmann-json is one header and a CMake package file, the same for every
# system: Debian's architecture-independent copy is put where the cross
# build looks.
install_nlohmann() {
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

# A library's recipe: its build function here, the helpers they share and
# the toolchain file; a change to any of them builds it again.
recipe_of() {
  { declare -f "build_${1//-/_}" cmake_cross cmake_make write_pc static_pc; cat "$TOOLCHAIN"; } | sha256sum | cut -c1-16
}

# In order: zlib before libzip, which links it.
for name in zlib libzip expat utf8proc simdjson cpp-httplib googletest; do
  fetch_source "$name"
  stamp=$CACHE/stamps/$name
  want="$version $(recipe_of "$name")"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then continue; fi
  echo "== bygger $name $version til Windows" >&2
  start=$SECONDS
  log=$CACHE/build/$name.log
  mkdir -p "$CACHE/build"
  # The libraries' own warnings are theirs; the log keeps them for a failure.
  # (Not as an "if" condition, which would switch set -e off inside.)
  set +e
  ("build_${name//-/_}" "$src") >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -40 "$log" >&2
    echo "kunne ikke bygge $name til Windows (se $log)" >&2
    exit 1
  fi
  echo "$want" >"$stamp"
  echo "   $name: $((SECONDS - start)) s" >&2
done

nl_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
if [ "$(cat "$CACHE/stamps/nlohmann-json" 2>/dev/null)" != "$nl_version" ]; then
  install_nlohmann
  echo "$nl_version" >"$CACHE/stamps/nlohmann-json"
fi
