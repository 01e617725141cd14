#!/usr/bin/env bash
# Builds the statement reader's libFuzzer harnesses with clang-16 and the
# address and undefined-behaviour sanitizers into build/fuzz/, and runs each
# for a bounded time on a copy of its seed corpus. Any crash, leak or
# sanitizer report fails the run. FUZZ_SECONDS sets the time per harness.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/fuzz
mkdir -p "$out"
seconds=${FUZZ_SECONDS:-20}
# clang 16 implements what libstdc++'s <expected> needs but does not yet
# announce it through __cpp_concepts, so the macro is given here.
flags=(-std=c++2b -O1 -g -Wno-macro-redefined -D__cpp_concepts=202002L -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Ihost $(pkg-config --cflags libzip expat))
libs=($(pkg-config --libs libzip expat) -lsimdjson)

# The reader is compiled once and linked into both harnesses.
if [ ! -f "$out/statement_reader.o" ] || [ host/statement_reader.cpp -nt "$out/statement_reader.o" ] ||
   [ host/statement_reader.h -nt "$out/statement_reader.o" ]; then
  clang++-16 "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c host/statement_reader.cpp -o "$out/statement_reader.o"
fi
for h in csv xlsx; do
  src=tests/fuzz/statement_parse_$h.cpp
  bin=$out/statement_parse_$h
  if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$out/statement_reader.o" -nt "$bin" ]; then
    clang++-16 "${flags[@]}" "$src" "$out/statement_reader.o" "${libs[@]}" -o "$bin"
  fi
done

for h in csv xlsx; do
  corpus=$out/corpus_$h
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/statement_$h/* "$corpus/"
  echo "== fuzz statement_parse_$h (${seconds}s)"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$out/statement_parse_$h" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/crash_$h-" "$corpus" 2>&1 | tail -n 12
  test "${PIPESTATUS[0]}" -eq 0
done
