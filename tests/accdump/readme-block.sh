#!/usr/bin/env bash
# Runs README.md's accdump block as a user pastes it, so the block cannot drift from the
# program: every line as written but the build line (the tree is built already), in a
# folder of its own that sees the repository's tools/ and the build tree under build/i686.
# Then checks what the steps said: the tree, the city's path, the comparison's exit 6 and
# its five changes (the passenger's name among them), and a watch that ran beside the actions and saw them.
#
#   readme-block.sh REPO_DIR BUILD_DIR
#
# It runs as on a fresh machine with no display: the block starts its own Xvfb and, in copies
# of the prefixes, its own Wine session, and ends both. Exit 77 = skipped (no prefix made).
set -uo pipefail

repo=$1 tree=$2
home=${ACCINSPECT_WINE_HOME:-$HOME/.cache/accinspect}
if [ ! -d "$home/wine32" ]; then
  echo "readme block: skipped, no prefix at $home/wine32 (tools/wine-prefix win32 makes it)"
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
# Its own Wine session: the block ends it, which would end the run's shared one. The block
# makes the 32-bit prefix; a 64-bit tree runs in the 64-bit one.
prefixes=(wine32)
file -b "$tree/accdump/accdump.exe" | grep -q 'PE32+' && prefixes+=(wine64)
for p in "${prefixes[@]}"; do
  cp -a "$home/$p" "$work/$p" || { echo "FAIL: cannot copy the prefix $home/$p"; exit 1; }
done

cd "$work" || exit 1
printf '%s\n' "$block" >block.sh
# Should the block stop short of its last line, what it started goes all the same.
cat >run.sh <<'EOF2'
trap '[ -z "${XVFB:-}" ] || { tools/wine-run --end; kill "$XVFB"; } 2>/dev/null' EXIT
trap 'exit 124' TERM
. ./block.sh
EOF2
env -u DISPLAY ACCINSPECT_WINE_HOME="$work" timeout 120 bash run.sh >out.txt 2>err.txt
code=$?
rm -rf "$work/wine32" "$work/wine64"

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
# Nothing unexpected on stderr: no window missed, no step refused, no program of Wine's
# losing its X server ("X connection to :N broken") at the end.
[ ! -s err.txt ] || { fail "stderr:"; cat err.txt; }
if [ "$failures" -gt 0 ]; then
  echo "readme block: $failures failed; files kept in $work"
  exit 1
fi
echo "readme block: all passed"
