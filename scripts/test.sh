#!/usr/bin/env bash
# Sets everything up, builds (warnings are errors), and runs every test: lint and types (scripts/lint.sh),
# C++ units (also built with AddressSanitizer and UndefinedBehaviorSanitizer), page units, end-to-end tests
# in Chromium, and the desktop smoke test under Xvfb. Exits non-zero when any layer fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

failed=()
run() {
  local name=$1; shift
  local began=$SECONDS
  echo "=== $name"
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - began)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - began)) s)"
    failed+=("$name")
  fi
}

# End-to-end files each start their own catalogue, host and browser on free ports, so several run at
# once where the cores allow it; the desktop files run one at a time.
cores=$(nproc)
e2e_files_at_once=$((cores >= 8 ? 3 : 1))
ctest_jobs=$((cores >= 4 ? 4 : 2))

run "lint and types" bash scripts/lint.sh
run "C++ units" ctest --test-dir build --output-on-failure -j"$ctest_jobs" --timeout 300
run "C++ units, sanitized" bash scripts/sanitized_tests.sh
run "fuzzers, 20 s each" bash scripts/fuzz.sh 20
run "page units" bash -c 'cd frontend && node --test --test-concurrency=2 test/'
run "end to end" node --test --test-concurrency="$e2e_files_at_once" tests/e2e/
run "desktop smoke" node --test --test-concurrency=1 tests/desktop/

if ((${#failed[@]})); then
  echo "failed layers: ${failed[*]}"
  exit 1
fi
echo "all test layers passed"
