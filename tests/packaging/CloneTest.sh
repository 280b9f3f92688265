#!/usr/bin/env bash
# A clone of the repository with nothing beside it, as a new user or CI gets it: no file of tests/ or
# tools/ names the shared corpus, scripts/start builds and runs kelvane, and the tests that use real art
# build and pass on the copies in tests/data. Takes the committed tree (HEAD), as `git clone` does.
#   CloneTest.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: nothing to clone"; exit 77
fi
scratch=$(mktemp -d /tmp/kelvane-clone-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/kelvane
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

git clone -q "$source_dir" "$clone" || { echo "FAIL: git clone"; exit 1; }
[ -e "$scratch/shared" ] && { echo "FAIL: something lies beside the clone"; exit 1; }

# The corpus beside a working tree, by name, without spelling it here.
corpus_name=shared
references=$(git -C "$clone" grep -n "\.\./$corpus_name" -- tests tools)
[ -z "$references" ] || fail "files of tests/ or tools/ still reach beside the tree:
$references"

# The build's progress comes first; the program's answer is the last line.
out=$("$clone/scripts/start" --version 2>"$scratch/start.err" | tail -1)
[ "$out" = "kelvane 1.1" ] || { cat "$scratch/start.err"; fail "scripts/start --version printed '$out'"; }

cd "$clone" || exit 1
if ! cmake --preset default >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"; echo "FAIL: configure"; exit 1
fi
targets=(viewer_tests quillet_tests kelvane_window_tests screenshots)
if ! cmake --build build/default --target "${targets[@]}" >"$scratch/build.log" 2>&1; then
  tail -30 "$scratch/build.log"; echo "FAIL: build"; exit 1
fi
git -C "$clone" status --porcelain -- docs | grep . && fail "the screenshots drawn from tests/data differ from docs/"
if ! ctest --test-dir build/default -R 'AnsiInterpreter|Quillet|KelvaneWindow' -j2 --output-on-failure \
     >"$scratch/ctest.log" 2>&1; then
  tail -40 "$scratch/ctest.log"; fail "ctest in the clone"
fi
ran=$(grep -o '[0-9]* tests passed' "$scratch/ctest.log" | head -1)

if [ "$failures" -ne 0 ]; then echo "$failures failures"; exit 1; fi
echo "clone: scripts/start, and $ran"
