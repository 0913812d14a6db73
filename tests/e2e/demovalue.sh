#!/usr/bin/env bash
# accdump against the demo as a user meets it: a name typed into the passenger's edit with
# the real keyboard (xdotool) is read back as the edit's value, found by it, caught by
# --compare, and the button's state and role come by names no system language changes.
#
#   demovalue.sh ACCDEMO_EXE ACCDUMP_EXE ACCPROBE_EXE
#
# Exit 77 = skipped.
set -uo pipefail

demo_exe=$1 dump_exe=$2 probe_exe=$3
name=demovalue
. "$(dirname "$0")/common.sh"

"$wine_run" "$demo_exe" --pos 40,40 >"$out/demo.out" 2>&1 &
pids+=($!)
frame=$(wait_window AccDemoFrame "accdemo — DirectUI demo" 30) || die "the demo's window did not appear"
note "demo: $frame"
A=("$wine_run" "$dump_exe" --class DirectUIHWND --title "accdemo — DirectUI demo")
dump() { "${A[@]}" "$@" 2>>"$out/accdump.err"; }

check "the edit's value" "Иванов Иван" "$(dump --find Пассажир --get value)"
check "the button's flags" "default focusable" "$(dump --find Оформить --get flags)"
check "the button's role id" "push_button" \
  "$(dump --format json --path 3 | python3 -c 'import json,sys; print(json.load(sys.stdin)["children"][0]["role"]["id"])')"
check "the button by role and state names" "3" "$(dump --find-role push_button --find-state default --get path)"
check "the button's description" "Оформляет билет в выбранный город" "$(dump --path 3 --get description)"
dump --format json >"$out/before.json"

# Click into the edit and type.
read -r left top size <<<"$(dump --find Пассажир --get rect | tr ',' ' ')"
xdotool mousemove $((left + 20)) $((top + 10)) click 1
sleep 0.3
xdotool type --delay 50 "ov"
typed=$(wait_for "Иванов Иванov" 10 dump --path 9 --get value)
check "the value after typing" "Иванов Иванov" "$typed"
check "the edit found by its value" "9" "$(dump --find-value "Иванов Иванov" --get path)"
dump --compare "$(winpath "$out/before.json")" >"$out/compare.out"
code=$?
[ "$code" -ne 0 ] || fail "--compare's exit code" "not 0" "$code"
# The click gave the edit the focus too.
check "the compare's difference" \
  'changed 9 Пассажир: state "focusable" (1048576) -> "focused, focusable" (1048580), value "Иванов Иван" -> "Иванов Иванov"' \
  "$(grep '^changed 9 ' "$out/compare.out")"

note "done, $failures failed"
[ "$failures" -eq 0 ] || { echo "demovalue: logs kept in $out"; exit 1; }
exit 0
