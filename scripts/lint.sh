#!/usr/bin/env bash
# Lint and types: clang-format and clang-tidy over the C++ (clang-tidy reads build/compile_commands.json,
# so build first: scripts/setup.sh), and for the page, its tests and the benches Prettier, ESLint and the
# TypeScript checker over the JSDoc types. The checks run side by side; each one's findings are printed
# under its name, and the script exits non-zero when any check fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/frontend/node_modules/.bin
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Every C and C++ file of the tree, also new ones not committed yet.
cxx_files() {
  git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' | grep -v '^frontend/node_modules/'
}

check_clang_format() {
  cxx_files | xargs -r clang-format --dry-run --Werror
}

# The tree's own translation units in the compile database (not generated sources under build/).
check_clang_tidy() {
  if [[ ! -f build/compile_commands.json ]]; then
    echo "build/compile_commands.json is missing: run scripts/setup.sh first"
    return 1
  fi
  node -e '
    const [db, root] = process.argv.slice(1);
    const files = new Set();
    for (const entry of JSON.parse(require("fs").readFileSync(db, "utf8"))) {
      const file = require("path").resolve(entry.directory, entry.file);
      if (file.startsWith(root + "/") && !file.startsWith(root + "/build")) files.add(file);
    }
    process.stdout.write([...files].sort().join("\n") + "\n");
  ' build/compile_commands.json "$root" |
    xargs -r -n 1 -P "$(nproc)" bash -c '
      report=$(clang-tidy -p build --quiet "$1" 2>&1) && exit 0
      printf "%s\n" "$report" | grep -vE "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$"
      exit 1
    ' tidy
}

check_prettier() {
  (cd frontend && "$bin/prettier" --check --log-level warn --ignore-path ../.prettierignore build.mjs eslint.config.js eslint-rules tsconfig.json types \
    public/index.html public/styles public/scripts test test-support fuzz ../tests ../bench)
}

check_eslint() {
  "$bin/eslint" --config frontend/eslint.config.js --max-warnings 0 \
    frontend/public/scripts frontend/test frontend/test-support frontend/fuzz frontend/eslint-rules frontend/build.mjs \
    frontend/eslint.config.js tests bench
}

check_types() {
  "$bin/tsc" --noEmit -p frontend/tsconfig.json
}

checks=(clang_format clang_tidy prettier eslint types)
for check in "${checks[@]}"; do
  ("check_$check" >"$out/$check.log" 2>&1; echo $? >"$out/$check.status") &
done
wait

failed=()
for check in "${checks[@]}"; do
  status=$(cat "$out/$check.status")
  if [[ $status == 0 ]]; then
    echo "lint: $check: ok"
  else
    echo "lint: $check: FAILED"
    sed 's/^/  /' "$out/$check.log"
    failed+=("$check")
  fi
done
if ((${#failed[@]})); then
  echo "lint: failed: ${failed[*]}"
  exit 1
fi
