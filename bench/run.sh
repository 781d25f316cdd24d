#!/usr/bin/env bash
# Runs the benchmarks named on the command line, each to its end: page benchmarks (bench/NAME.mjs, run
# from tests/e2e against the build), native ones (BUILD/bench/NAME) and the web side's (ui-vitest).
# A named benchmark that is not here is skipped; a page benchmark here but not named runs too. A failed
# benchmark does not stop the others; the run fails at the end, naming it.
# Usage: bench/run.sh BUILD NAME...
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(cd "$1" && pwd)
shift

failed=()
ran=()
run_one() {
  local name=$1
  echo
  echo "=== $name"
  case $name in
    *.mjs)
      (cd "$repo/tests/e2e" && QUORVELLE_BUILD_DIR="$build" node "$here/$name") ;;
    ui-vitest)
      (cd "$repo/ui" && npx vitest run --config bench/vitest.config.ts) ;;
    *)
      "$build/bench/$name" ;;
  esac || failed+=("$name")
  ran+=("$name")
}

present() {
  case $1 in
    *.mjs) [ -f "$here/$1" ] ;;
    ui-vitest) [ -f "$repo/ui/bench/vitest.config.ts" ] ;;
    *) [ -x "$build/bench/$1" ] ;;
  esac
}

for name in "$@"; do
  if present "$name"; then run_one "$name"; else echo "=== $name: not here, skipped"; fi
done
# Page benchmarks are the scripts without exports; the others are their shared helpers.
for file in "$here"/*.mjs; do
  name=$(basename "$file")
  grep -q '^export ' "$file" && continue
  [[ " $* " == *" $name "* ]] && continue
  run_one "$name"
done

echo
echo "benchmarks run: ${#ran[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
