#!/usr/bin/env bash
# Runs README.md's accdump block as a user pastes it, so the block cannot drift from the
# program: every line as written but the build line (the tree is built already), in a
# folder of its own that sees the repository's tools/ and the build tree under build/i686.
# Then checks what the steps said: the tree, the city's path, the comparison's exit 6 and
# its five changes (the passenger's name among them), and a watch that ran beside the actions and saw them.
#
#   readme-block.sh REPO_DIR BUILD_DIR
#
# Needs $DISPLAY (./test starts Xvfb). Exit 77 = skipped.
set -uo pipefail

repo=$1 tree=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "readme block: skipped, no DISPLAY (./test starts Xvfb and sets it)"
  exit 77
fi
block=$(awk '/^<!-- the block that tests\/accdump\/readme-block.sh runs -->$/ { mark = 1; next }
  mark && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$repo/README.md")
[ -n "$block" ] || { echo "FAIL: README.md holds no marked block"; exit 1; }
grep -q '^cmake --preset mingw-i686 && cmake --build build/i686' <<<"$block" ||
  { echo "FAIL: the block's build line is not the one this test leaves out"; exit 1; }
block=$(grep -v '^cmake --preset mingw-i686 && cmake --build build/i686' <<<"$block")

work=$(mktemp -d)
failures=0
trap '[ "$failures" -eq 0 ] && rm -rf "$work"' EXIT
ln -s "$repo/tools" "$work/tools"
mkdir "$work/build"
ln -s "$tree" "$work/build/i686"

cd "$work" || exit 1
printf '%s\n' "$block" >block.sh
timeout 120 bash block.sh >out.txt 2>err.txt
code=$?

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
has() { grep -qF -- "$2" "$1" || fail "$1 lacks: $2"; }
echo "the block ended with $code; it printed:"
cat out.txt
[ "$code" = 0 ] || fail "the block's exit code: $code"
has out.txt 'window: class "DirectUIHWND", title ""'
has out.txt '3  Оформить | push button | '
has out.txt '1/2  東京 | list item | '
has out.txt 'accDoDefaultAction(3) on 1: 0x00000000 S_OK'
has out.txt 'accDoDefaultAction(0) on 3: 0x00000000 S_OK'
has out.txt 'Иванов Иван'
has out.txt 'changed 9 Пассажир: value "Иванов Иван" -> "Петрова Анна"'
has out.txt 'different: 0 added, 0 removed, 5 changed'
has out.txt 'summary: 12 rules run, '
has out.txt 'watching: window '
has out.txt 'EVENT_OBJECT_FOCUS'
has out.txt '| Оформить | '
grep -q '^end: time is up after 10[0-9][0-9][0-9] ms; [1-9][0-9]* events seen' out.txt ||
  fail "the watch's last line: time is up after about 10 s with events seen"
# Nothing unexpected on stderr: no window missed, no step refused.
[ ! -s err.txt ] || { fail "stderr:"; cat err.txt; }
if [ "$failures" -gt 0 ]; then
  echo "readme block: $failures failed; files kept in $work"
  exit 1
fi
echo "readme block: all passed"
