#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang 14 (coverage, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for SECONDS (default 30) from its seed corpus; then runs the page's
# fuzz targets (frontend/fuzz/*.fuzz.mjs, driven by frontend/fuzz/fuzz.mjs with V8's coverage as its
# feedback) as long. A crash, a sanitizer report or an input slower than 10 s fails the run and leaves
# the input in build-fuzz/findings/. Without clang the C++ harnesses are skipped with a message.
# Usage: scripts/fuzz.sh [SECONDS] [HARNESS...]   (a page target is named by its file's stem, e.g.
# playlist-files)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
wanted=("$@")
failed=0

is_wanted() { ((${#wanted[@]} == 0)) || [[ " ${wanted[*]} " == *" $1 "* ]]; }

run_native_harnesses() {
  if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "fuzz: C++ harnesses skipped, clang++-14 is not installed"
    return
  fi
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  fi
  cmake -S . -B build-fuzz -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DORVEL_FUZZ=ON >/dev/null
  nice cmake --build build-fuzz --target fuzzers

  # Every harness has its seed corpus in a folder `corpus/<name>` beside its source.
  local corpora corpus name work findings
  mapfile -t corpora < <(find . \( -path ./build\* -o -path ./frontend \) -prune -o -type d -path '*/fuzz/corpus/*' -print | sort)
  for corpus in "${corpora[@]}"; do
    name=$(basename "$corpus")_fuzzer
    is_wanted "$name" || continue
    work=build-fuzz/corpus/$name findings=build-fuzz/findings/$name
    mkdir -p "$work" "$findings"
    echo "fuzz: $name for ${seconds}s"
    # New inputs go to the work corpus; the seeds in the tree stay as they are.
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$corpus" 2>"build-fuzz/$name.log"; then
      tail -40 "build-fuzz/$name.log"
      echo "fuzz: $name FAILED (inputs in $findings)"
      failed=1
    else
      grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "build-fuzz/$name.log" | tail -3
    fi
  done
}

run_page_targets() {
  local target name
  for target in frontend/fuzz/*.fuzz.mjs; do
    name=$(basename "$target" .fuzz.mjs)
    is_wanted "$name" || continue
    echo "fuzz: $name (page) for ${seconds}s"
    if ! (cd frontend && node fuzz/fuzz.mjs "fuzz/$(basename "$target")" --seconds "$seconds" \
      --seeds "fuzz/corpus/$name" --corpus "../build-fuzz/corpus/$name" --findings "../build-fuzz/findings/$name"); then
      echo "fuzz: $name FAILED (inputs in build-fuzz/findings/$name)"
      failed=1
    fi
  done
}

run_native_harnesses
run_page_targets
exit $failed
