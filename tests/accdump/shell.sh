#!/usr/bin/env bash
# accdump.exe as a shell user runs it under Wine: the progress line on a terminal (a
# pseudo-terminal from script(1)) and never on a file or a pipe, `| head -1` ending the
# dump at once and quietly, and a full disk (Linux's /dev/full) ending it with a message.
#
#   shell.sh ACCDUMP_EXE ACCFIXTURE_EXE
#
# Runs the programs through tools/wine-run on $DISPLAY. Exit 77 = skipped.
set -uo pipefail

dump_exe=$1 fixture_exe=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run

if [ -z "${DISPLAY:-}" ]; then
  echo "accdump shell: skipped, no DISPLAY (./test starts Xvfb and sets it)"
  exit 77
fi
command -v script >/dev/null || { echo "accdump shell: script(1) is missing (util-linux)"; exit 1; }

out=$(mktemp -d)
pids=()
failures=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ "$failures" -eq 0 ] && rm -rf "$out"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
fail() {
  echo "FAIL: $1"
  [ $# -ge 2 ] && printf '  expected: %s\n' "$2"
  [ $# -ge 3 ] && printf '  seen:     %s\n' "$3"
  failures=$((failures + 1))
}
check() { # what expected seen
  if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else fail "$1" "$2" "$3"; fi
}
fixture() { # name options... : starts accfixture; its window handle goes to $hwnd
  local ready=$out/$1.ready
  shift
  "$wine_run" "$fixture_exe" --ready "$(winpath "$ready")" "$@" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    [ -s "$ready" ] && { hwnd=$(cat "$ready"); return 0; }
    sleep 0.1
  done
  return 1
}
dump() { "$wine_run" "$dump_exe" "$@"; }

# A few seconds of walking, and minutes of it.
fixture small --pos 700,560 --flat 300 || { echo "accfixture did not start"; exit 1; }
small=$hwnd
fixture large --pos 700,560 --flat 20000 || { echo "accfixture did not start"; exit 1; }
large=$hwnd

# ---- a terminal: stderr on a pseudo-terminal, stdout to a file ----
started=$(now_ms)
script -qefc "$wine_run $dump_exe --hwnd $small >$out/tty.out" "$out/typescript" >/dev/null
code=$?
took=$(($(now_ms) - started))
check "exit code on a terminal" 0 "$code"
# the header, the client object, 300 nodes
check "lines dumped" 302 "$(wc -l <"$out/tty.out")"
typescript=$(tr '\r' '\n' <"$out/typescript")
draws=$(grep -c ' objects, [0-9]* nodes, [0-9]* s' <<<"$typescript")
last=$(grep -o '[0-9]* objects, [0-9]* nodes, [0-9]* s' <<<"$typescript" | tail -1)
if [ "$draws" -lt 2 ]; then
  fail "progress lines on a terminal" "2 or more" "$draws"
else
  echo "ok: $draws progress lines in $took ms, the last \"$last\""
fi
# At most ten a second, and the last one taken away again.
[ "$draws" -le $((took / 100 + 2)) ] || fail "progress redraws" "at most $((took / 100 + 2))" "$draws"
python3 - "$out/typescript" <<'EOF' || fail "progress line cleared at the end"
import re, sys
t = open(sys.argv[1], "rb").read()
rest = t[t.rfind(b" nodes, "):]
# Blanked by spaces, or by the erase that Wine's console makes of them.
sys.exit(0 if b"\x1b[K" in rest or re.search(rb"\r {10,}", rest) else 1)
EOF

# ---- a file and a pipe: no progress at all ----
dump --hwnd "$small" 2>"$out/file.err" | cat >"$out/pipe.out"
check "exit code into a pipe" 0 "${PIPESTATUS[0]}"
check "stderr into a file" "" "$(cat "$out/file.err")"
cmp -s "$out/tty.out" "$out/pipe.out" || fail "the same dump into a pipe as into a file"

# ---- a reader that leaves after one line ----
started=$(now_ms)
first=$(dump --hwnd "$large" 2>"$out/head.err" | head -1)
code=${PIPESTATUS[0]}
took=$(($(now_ms) - started))
check "first line through head -1" 'window: class "DirectUIHWND", title "accfixture"' "$first"
check "exit code after head -1" 1 "$code"
check "stderr after head -1" "" "$(cat "$out/head.err")"
[ "$took" -lt 5000 ] || fail "head -1 ends the dump at once" "under 5000 ms" "$took ms"

# ---- a full disk ----
started=$(now_ms)
dump --hwnd "$large" >/dev/full 2>"$out/full.err"
code=$?
took=$(($(now_ms) - started))
check "exit code on a full disk" 1 "$code"
grep -q '^accdump: the output could not be written: .*(error 112)$' "$out/full.err" ||
  fail "the message of a full disk" "accdump: the output could not be written: ... (error 112)" "$(cat "$out/full.err")"
[ "$took" -lt 5000 ] || fail "a full disk ends the dump at once" "under 5000 ms" "$took ms"

if [ "$failures" -gt 0 ]; then
  echo "accdump shell: $failures failed; files kept in $out"
  exit 1
fi
echo "accdump shell: all passed"
