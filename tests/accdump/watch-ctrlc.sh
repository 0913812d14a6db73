#!/usr/bin/env bash
# accdump --watch ends on Ctrl+C with its last line and exit 0: the key is typed into a
# terminal (script gives the program one), as a user ends a watch.
#   watch-ctrlc.sh ACCDUMP_EXE ACCFIXTURE_EXE
set -euo pipefail
accdump=$1
fixture=$2
run="$(cd "$(dirname "$0")/../.." && pwd)/tools/wine-run"
tmp=$(mktemp -d)
fpid=
cleanup() {
  [ -z "$fpid" ] || kill "$fpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$run" "$fixture" --pos 700,560 --ready "Z:${tmp//\//\\}\\ready" &
fpid=$!
for _ in $(seq 300); do [ -s "$tmp/ready" ] && break; sleep 0.1; done
[ -s "$tmp/ready" ] || { echo "accfixture did not start"; exit 1; }
hwnd=$(tr -d '\r\n' <"$tmp/ready")

waitfor() { # text: until the watch's output holds it
  for _ in $(seq 300); do grep -q "$1" "$tmp/out" 2>/dev/null && return 0; sleep 0.1; done
  return 0
}
code=0
# exec: a shell left between script and the program (dash keeps itself for a lone command)
# would die of the terminal's SIGINT itself.
{ waitfor "watching: window"; printf '\003'; waitfor "end: "; } |
  timeout 60 script -qfec "exec \"$run\" \"$accdump\" --hwnd $hwnd --watch" /dev/null >"$tmp/out" || code=$?
out=$(tr -d '\r' <"$tmp/out")
if [ "$code" != 0 ] || ! grep -q "end: interrupted after [0-9]* ms; 0 events seen, 0 printed, 0 lost" <<<"$out"; then
  echo "expected exit 0 and the end line after Ctrl+C; exit $code, output:"
  echo "$out"
  exit 1
fi
echo "Ctrl+C ended the watch: $(grep -o 'end: .*' <<<"$out")"
