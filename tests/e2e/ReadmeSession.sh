#!/usr/bin/env bash
# Runs README's "session by hand" as it stands, line by line in one shell, with the programs of
# BIN_DIR: README.md SOURCE_DIR BIN_DIR. A person waits for a program sent to the background to
# be ready before the next line; so does this script, by polling with a bound. The session's port
# is swapped for one of this run's. Passes when the game was found installed, was started and
# logged in, and the sandbox is gone at the end; every process the session started is ended.
set -u
readme=$1 source_dir=$2 bin_dir=$3
cd "$source_dir" || exit 1
export PATH=$bin_dir:$PATH
out=$(mktemp)
port=$((20000 + $$ % 30000))
session=$(sed -n '/^A session by hand/,/^[A-Z]/p' "$readme" | sed -n 's/^    //p' |
          sed -e "s/8123/$port/g" -e "s#build/default/bin#$bin_dir#g")
[[ -n $session ]] || { echo "no session found in $readme"; exit 1; }

fail() {
  echo "FAILED: $1"
  echo "--- session output"; cat "$out"
  cleanup
  exit 1
}
root=""
cleanup() {
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
  # A game the session started lives in the sandbox.
  if [[ -n $root ]]; then
    for pid in /proc/[0-9]*; do
      [[ $(readlink "$pid/exe" 2>/dev/null) == "$root"/* ]] && kill -9 "${pid#/proc/}" 2>/dev/null
    done
    rm -rf "$root"
  fi
  wait 2>/dev/null
  rm -f "$out"
}
# Polls until |file| holds |text| (at most 10 s).
await() {
  local i
  for ((i = 0; i < 200; ++i)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "waited in vain for \"$2\""
}

while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  # A line continued on the next one.
  while [[ $line == *\\ ]]; do
    IFS= read -r more
    line="${line%\\}$more"
  done
  echo "\$ $line" >>"$out"
  eval "$line" >>"$out" 2>&1
  [[ -n ${QX_PLATFORM_ROOT:-} ]] && root=$QX_PLATFORM_ROOT
  case $line in
    sampleserver*'&'*) await "$out" '"port":' ;;
    'qxmain watch'*'&'*) await "$out" '"watching"' ;;
    'qxservice --foreground'*'&'*) await "$root/logs/qxservice.log" "first game list handled" ;;
    *'qxmain run'*) await "$out" '"event":"login","account":"alice"' ;;
    'qxmain quit'*) await "$out" '"service_stopped"' ;;
  esac
done <<<"$session"

grep -Eq '^101 +Star Saga +yes +1\.0\.0 .*saved install path' "$out" || fail "the game was not found installed"
grep -q '"cmd":"run","ok":1' "$out" || fail "the game did not start"
[[ -n $root && ! -e $root ]] || fail "the sandbox $root was not removed"
root=""
cleanup
echo "README session passed"
