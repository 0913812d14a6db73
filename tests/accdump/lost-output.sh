#!/usr/bin/env bash
# Every command of accdump.exe against each way its output can be lost under a shell: a
# full disk (Linux's /dev/full), stdout closed, a pipe whose reader left before the first
# write, and `| head -1` where the command writes its first line early. Each (command, way)
# must end with exit 1: quietly for a reader that left, else with one line on stderr
# giving the system's reason. Beside them, each command with its output whole keeps its
# own code (--compare: 6 for a difference).
#
#   lost-output.sh ACCDUMP_EXE ACCFIXTURE_EXE
#
# Runs the programs through tools/wine-run on $DISPLAY. Exit 77 = skipped.
set -uo pipefail

dump_exe=$1 fixture_exe=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run

if [ -z "${DISPLAY:-}" ]; then
  echo "accdump lost output: skipped, no DISPLAY (./test starts Xvfb and sets it)"
  exit 77
fi

out=$(mktemp -d)
fixture_pid=
failures=0
cleanup() {
  [ -z "$fixture_pid" ] || { kill "$fixture_pid" 2>/dev/null; wait "$fixture_pid" 2>/dev/null; }
  [ "$failures" -eq 0 ] && rm -rf "$out"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail() {
  echo "FAIL: $1"
  [ $# -ge 2 ] && printf '  expected: %s\n' "$2"
  [ $# -ge 3 ] && printf '  seen:     %s\n' "$3"
  failures=$((failures + 1))
}

"$wine_run" "$fixture_exe" --pos 700,560 --ready "$(winpath "$out/ready")" >/dev/null 2>&1 &
fixture_pid=$!
for _ in $(seq 300); do [ -s "$out/ready" ] && break; sleep 0.1; done
[ -s "$out/ready" ] || { echo "accfixture did not start"; exit 1; }
hwnd=$(tr -d '\r\n' <"$out/ready")
dump() { "$wine_run" "$dump_exe" "$@"; }

dump --hwnd "$hwnd" --format json >"$out/same.json" || { echo "the first dump failed"; exit 1; }
sed 's/"Москва"/"Moskva"/' "$out/same.json" >"$out/other.json"
same=$(winpath "$out/same.json") other=$(winpath "$out/other.json")

# name | arguments | its exit code with the output whole | whether its first line comes
# before the rest (so `| head -1` loses the rest whatever its size)
commands=(
  "dump|--hwnd $hwnd|0|early"
  "dump json|--hwnd $hwnd --format json|0|early"
  "--paths|--hwnd $hwnd --paths|0|early"
  "--path|--hwnd $hwnd --path 1|0|"
  "--find|--hwnd $hwnd --find 東京|0|"
  "--find json|--hwnd $hwnd --find 東京 --format json|0|"
  # Before the actions, which change the states the file holds.
  "--compare equal|--hwnd $hwnd --compare $same|0|"
  "--compare different|--hwnd $hwnd --compare $other|6|"
  "--select|--hwnd $hwnd --path 1/0 --select|0|"
  "--do|--hwnd $hwnd --path 0/0 --do|0|"
  "--watch|--hwnd $hwnd --watch --for 1|0|early"
  "--check|--hwnd $hwnd --check|7|early"
  "--check sarif|--hwnd $hwnd --check --format sarif|7|"
  "--rules|--rules|0|"
  "--help|--help|0|"
  "--help watch|--help watch|0|"
)
ways=(whole full closed gone head)

# run WAY ARGS...: the exit code into $code, stderr into $out/err
run() {
  local way=$1
  shift
  case $way in
  whole) dump "$@" >"$out/stdout" 2>"$out/err"; code=$? ;;
  full) dump "$@" >/dev/full 2>"$out/err"; code=$? ;;
  closed) dump "$@" >&- 2>"$out/err"; code=$? ;;
  # The reader is gone before the program starts: its first write fails.
  gone) dump "$@" 2>"$out/err" | { exec 0<&-; sleep 0.5; }; code=${PIPESTATUS[0]} ;;
  head) dump "$@" 2>"$out/err" | head -1 >/dev/null; code=${PIPESTATUS[0]} ;;
  esac
}

printf '%-22s' "command"
printf ' %-7s' "${ways[@]}"
echo
for entry in "${commands[@]}"; do
  IFS='|' read -r name args whole early <<<"$entry"
  printf '%-22s' "$name"
  for way in "${ways[@]}"; do
    if [ "$way" = head ] && [ -z "$early" ]; then
      printf ' %-7s' "-"
      continue
    fi
    # shellcheck disable=SC2086 # the arguments are words
    run "$way" $args
    err=$(cat "$out/err")
    printf ' %-7s' "$code"
    case $way in
    whole) want_code=$whole ;;
    *) want_code=1 ;;
    esac
    [ "$code" = "$want_code" ] || fail "$name, $way: exit code" "$want_code" "$code"
    case $way in
    full) [[ $err =~ ^accdump:\ the\ output\ could\ not\ be\ written:\ .+\ \(error\ 112\)$ ]] ||
      fail "$name, $way: stderr" "accdump: the output could not be written: ... (error 112)" "$err" ;;
    closed) [[ $err =~ ^accdump:\ the\ output\ could\ not\ be\ written:\ .+\ \(error\ 6\)$ ]] ||
      fail "$name, $way: stderr" "accdump: the output could not be written: ... (error 6)" "$err" ;;
    gone | head) [ -z "$err" ] || fail "$name, $way: stderr" "nothing" "$err" ;;
    whole) [ -s "$out/stdout" ] || fail "$name, whole: stdout" "the output" "nothing" ;;
    esac
  done
  echo
done

# A reader that leaves after the header, before a node whose name and default action are
# 16 Mi characters each: the walk ends at the next write rather than after that node.
kill "$fixture_pid" 2>/dev/null
wait "$fixture_pid" 2>/dev/null
rm -f "$out/ready"
"$wine_run" "$fixture_exe" --pos 700,560 --huge-text 16777216 --ready "$(winpath "$out/ready")" \
  >/dev/null 2>&1 &
fixture_pid=$!
for _ in $(seq 300); do [ -s "$out/ready" ] && break; sleep 0.1; done
hwnd=$(tr -d '\r\n' <"$out/ready")
now_ms() { echo $(($(date +%s%N) / 1000000)); }
started=$(now_ms)
dump --hwnd "$hwnd" 2>"$out/err" | head -1 >/dev/null
code=${PIPESTATUS[0]}
headed=$(($(now_ms) - started))
[ "$code" = 1 ] || fail "head -1 over a 16 Mi-character name: exit code" 1 "$code"
started=$(now_ms)
dump --hwnd "$hwnd" >"$out/huge.txt" 2>"$out/err"
code=$?
whole=$(($(now_ms) - started))
[ "$code" = 0 ] || fail "the dump of a 16 Mi-character name into a file: exit code" 0 "$code"
echo "figures: accdump | head -1 over a 16 Mi-character name: $headed ms (the whole dump into a file: $whole ms)"

if [ "$failures" -gt 0 ]; then
  echo "accdump lost output: $failures failed; files kept in $out"
  exit 1
fi
echo "accdump lost output: all passed"
