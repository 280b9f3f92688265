#!/usr/bin/env bash
# scripts/bootstrap in the three places a user runs it from, with every Debian package missing: as root,
# as a user with sudo, as a user without sudo (who gets the command to run instead of a failure). The
# system's tools are stand-ins that write down what they were asked; nothing is installed.
#   BootstrapTest.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d /tmp/kelvane-bootstrap-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

build_packages="build-essential cmake ninja-build pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev fonts-pc fonts-amiga libpng-dev libncurses-dev libx11-dev libxext-dev zlib1g-dev libarchive-dev"
test_only="libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev clang libclang-rt-14-dev tmux xvfb xdotool imagemagick x11-apps kitty xterm mlterm man-db groff-base dpkg-dev file unzip p7zip-full debhelper lintian python3 libarchive-tools locales"

# run WHO SUDO INSTALLED SET [LOCALE]: bootstrap with only the stand-ins and grep on the PATH; LOCALE
# "missing" leaves the tests' Latin-1 locale ungenerated (the stand-ins of sed, tee and locale-gen only
# write down what they were asked).
run() {
  local who=$1 with_sudo=$2 installed=$3 set=$4 locale=${5:-there}
  local bin=$scratch/bin
  rm -rf "$bin" "$scratch/calls"
  mkdir -p "$bin"
  ln -s "$(command -v grep)" "$bin/grep"
  printf '#!/bin/bash\necho %s\n' "$([ "$who" = root ] && echo 0 || echo 1000)" >"$bin/id"
  if [ "$installed" = yes ]; then
    printf '#!/bin/bash\necho "install ok installed"\n' >"$bin/dpkg-query"
  else
    printf '#!/bin/bash\nexit 1\n' >"$bin/dpkg-query"
  fi
  printf '#!/bin/bash\necho "apt-get $*" >>%s/calls\n' "$scratch" >"$bin/apt-get"
  if [ "$locale" = there ]; then
    printf '#!/bin/bash\necho C; echo en_US.iso88591\n' >"$bin/locale"
  else
    printf '#!/bin/bash\necho C\n' >"$bin/locale"
  fi
  for tool in sed tee locale-gen; do
    printf '#!/bin/bash\necho "%s $*" >>%s/calls\n' "$tool" "$scratch" >"$bin/$tool"
  done
  [ "$with_sudo" = yes ] && printf '#!/bin/bash\necho -n "sudo " >>%s/calls\nexec "$@"\n' "$scratch" >"$bin/sudo"
  chmod +x "$bin"/*
  PATH=$bin "$BASH" "$source_dir/scripts/bootstrap" $set >"$scratch/out" 2>"$scratch/err"
  code=$?
  calls=$(cat "$scratch/calls" 2>/dev/null)
}

run user no no build
[ "$code" = 1 ] || fail "a user without sudo: exit $code"
[ -z "$calls" ] || fail "a user without sudo: ran '$calls'"
grep -qxF "  apt-get update && apt-get install --no-install-recommends $build_packages" "$scratch/err" ||
  fail "a user without sudo is not given the command for the build's packages: $(cat "$scratch/err")"

run user no no test
[ "$code" = 1 ] || fail "a user without sudo, test set: exit $code"
grep -qxF "  apt-get update && apt-get install --no-install-recommends $build_packages $test_only" "$scratch/err" ||
  fail "a user without sudo is not given the command for the tests' packages: $(cat "$scratch/err")"

run user yes no build
[ "$code" = 0 ] || fail "a user with sudo: exit $code"
expected=$(printf 'sudo apt-get update -qq\nsudo apt-get install -y -qq --no-install-recommends %s' "$build_packages")
[ "$calls" = "$expected" ] || fail "a user with sudo ran '$calls'"

run root no no build
[ "$code" = 0 ] || fail "root: exit $code"
expected=$(printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends %s' "$build_packages")
[ "$calls" = "$expected" ] || fail "root ran '$calls'"

run user no yes test
[ "$code" = 0 ] || fail "everything installed: exit $code"
[ -z "$calls$(cat "$scratch/out" "$scratch/err")" ] || fail "everything installed, yet it did or said something"

run root no yes test missing
[ "$code" = 0 ] || fail "root, the locale missing: exit $code"
case "$calls" in
  *"sed -i s/^# *en_US ISO-8859-1\$/en_US ISO-8859-1/ /etc/locale.gen"*locale-gen*) ;;
  *) fail "root, the locale missing, ran '$calls'" ;;
esac

run user no yes build missing
[ -z "$calls" ] || fail "the build's set asks for no locale, yet ran '$calls'"

run user no no everything
[ "$code" = 2 ] || fail "an unknown set: exit $code"

if [ "$failures" -ne 0 ]; then echo "$failures failures"; exit 1; fi
echo "bootstrap: as root, with sudo and without it"
