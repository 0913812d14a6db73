#!/usr/bin/env bash
# Targets that misbehave, the way a user meets them: the real accinspect.exe beside an
# accfixture.exe that is hung before the pen reaches it, that blocks in a call mid-walk, that
# lists 20,000 elements or 3,000 objects and that names a button with 16 MB. Driven by a real mouse
# (xdotool), read from outside (accprobe.exe, X screenshots).
#
#   hung.sh ACCINSPECT_EXE ACCFIXTURE_EXE ACCPROBE_EXE
#
# Work files go to ./hung-out, kept when a check fails. Exit 77 = skipped.
set -uo pipefail

inspect_exe=$1 fixture_exe=$2 probe_exe=$3
name=hung
. "$(dirname "$0")/common.sh"
figures=()

# Times are checked against bounds the faults they guard against miss by far (a hung window
# holds the program for as long as it hangs, a deaf walk of 20,000 elements takes a minute,
# a 16 MB name in the edits half a minute), so a loaded machine passes; the figures show
# what was measured.
within() { # what limit-ms seen-ms
  if [ "$3" -le "$2" ]; then note "ok: $1 in $3 ms (at most $2)"; else fail "$1" "at most $2 ms" "$3 ms"; fi
}

# Waits for a process to end; $status is its exit status, or "running" after the time. (Not
# in a subshell: bash's $(...) cannot know the status of a child that ends meanwhile.)
ended() { # pid seconds
  local until=$(($(now_ms) + $2 * 1000))
  status=running
  while [ "$(now_ms)" -lt "$until" ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return
    fi
    sleep 0.02
  done
}
grab() { import -window root -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" -depth 8 "rgb:$1"; }
pixels() { python3 "$here/pixels.py" "$@"; }

# ---- the two programs ----
fixture_pid= inspect_pid= fixture= form= xform=
declare -A ctl
start_fixture() { # options...
  rm -f "$out/ready"
  "$wine_run" "$fixture_exe" --pos 20,20 --ready "$(winpath "$out/ready")" "$@" \
    >>"$out/fixture.out" 2>&1 &
  fixture_pid=$!
  pids+=($fixture_pid)
  local until=$(($(date +%s) + 30))
  until [ -s "$out/ready" ]; do
    [ "$(date +%s)" -ge "$until" ] && die "accfixture $* did not start"
    sleep 0.1
  done
  fixture=$(tr -d '\r\n' <"$out/ready")
  read -ra fr <<<"$(probe rect "$fixture")"
}
stop_fixture() {
  kill "$fixture_pid" 2>/dev/null
  wait "$fixture_pid" 2>/dev/null
  # Wine ends the Windows process a little later than its Unix one.
  local until=$(($(date +%s) + 10))
  while probe find DirectUIHWND accfixture >/dev/null 2>&1 && [ "$(date +%s)" -lt "$until" ]; do sleep 0.2; done
}
start_inspector() {
  LC_ALL=ru_RU.UTF-8 "$wine_run" "$inspect_exe" >>"$out/accinspect.out" 2>&1 &
  inspect_pid=$!
  pids+=($inspect_pid)
  form=$(wait_window TForm1 - 30) || die "accinspect's window did not appear"
  for pair in ImWnd:1002 LStat:1003 EdCName:1021 EdText:1022 EdStat:1023 EdRole:1024 \
              EdDefAction:1025 BGetData:1031 BClose:1032 BDoAction:1033 Tree:1041; do
    ctl[${pair%%:*}]=$(probe child "$form" "${pair##*:}") || die "no control ${pair%%:*} in accinspect"
  done
  # Mapped a little after the window exists.
  local until=$(($(date +%s) + 10))
  until xform=$(x_window "IAccessible \(DirectUI\)") && [ -n "$xform" ]; do
    [ "$(date +%s)" -ge "$until" ] && die "no X window for accinspect's form"
    sleep 0.1
  done
}
stop_inspector() {
  kill "$inspect_pid" 2>/dev/null
  wait "$inspect_pid" 2>/dev/null
  local until=$(($(date +%s) + 10))
  while probe find TForm1 - >/dev/null 2>&1 && [ "$(date +%s)" -lt "$until" ]; do sleep 0.2; done
}
# Clicks "Выход" and waits up to 10 s for the form to leave the screen: $from is the click's
# time and $gone the milliseconds until the form went.
click_exit_timed() {
  click "${ctl[BClose]}"
  from=$(now_ms)
  while x_viewable "$xform" && [ $(($(now_ms) - from)) -lt 10000 ]; do sleep 0.02; done
  gone=$(($(now_ms) - from))
  x_viewable "$xform" && fail "the window gone from the screen after Выход" "unmapped" "still shown"
}
centre_of() { local r; read -ra r <<<"$(probe rect "$1")"; echo "$(((r[0] + r[2]) / 2)) $(((r[1] + r[3]) / 2))"; }
click() { # window
  read -r x y <<<"$(centre_of "$1")"
  xdotool mousemove "$x" "$y" click 1
}
# Clicks what should end the program and waits for its end: $status, and $took in ms.
click_to_end() { # window seconds
  click "$1"
  local from
  from=$(now_ms)
  ended "$inspect_pid" "$2"
  [ "$status" = running ] && stop_inspector
  took=$(($(now_ms) - from))
}
# The fixture's client point as a screen point (its border is alike on three sides).
client_point() { # x y (a window of width 480 + 2 borders)
  local border=$(((fr[2] - fr[0] - 480) / 2))
  echo "$((fr[0] + border + $1)) $((fr[3] - border - 300 + $2))"
}
# Presses on the pen and moves in steps to the point, the button kept down.
drag_to() { # x y
  local px py
  read -r px py <<<"$(centre_of "${ctl[ImWnd]}")"
  xdotool mousemove "$px" "$py"
  sleep 0.2
  xdotool mousedown 1
  for i in 1 2 3 4 5 6; do xdotool mousemove $((px + ($1 - px) * i / 6)) $((py + ($2 - py) * i / 6)); sleep 0.05; done
}
length_of() { text_of "$1" | python3 -c 'import sys; t = sys.stdin.read().rstrip("\n"); print(len(t.encode("utf-16-le")) // 2, t[-1:] if t else "")'; }

for window in "TForm1 -" "DirectUIHWND accfixture" "TWatchdogWindow -"; do
  probe find $window >/dev/null 2>&1 && die "a window \"$window\" (class, title) is already there (left by another run?)"
done

# ---- 1. a window hung before the pen reaches it ----
note "1. accfixture --freeze: hung before anything asks it"
start_fixture --freeze 40
frozen=$(now_ms)
start_inspector
read -r bx by <<<"$(client_point 85 55)"  # "Применить"
read -r tx ty <<<"$(centre_of "${ctl[Tree]}")"
# Counted hung by the system once it has taken no message for 5 s.
left=$((5600 - ($(now_ms) - frozen)))
[ "$left" -gt 0 ] && sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"
drag_to "$tx" "$ty"
check "class over accinspect's own tree" SysTreeView32 "$(wait_for SysTreeView32 10 text_of "${ctl[EdCName]}")"
moved=$(now_ms)
xdotool mousemove "$bx" "$by"
status=$(wait_for "|Окно не отвечает|" 10 text_of "${ctl[LStat]}")
answered=$(($(now_ms) - moved))
check "status over the hung window" "|Окно не отвечает|" "$status"
check "class over the hung window" DirectUIHWND "$(text_of "${ctl[EdCName]}")"
check "the four edits over the hung window" "|||" \
  "$(text_of "${ctl[EdText]}")|$(text_of "${ctl[EdStat]}")|$(text_of "${ctl[EdRole]}")|$(text_of "${ctl[EdDefAction]}")"
read -ra ls <<<"$(probe rect "${ctl[LStat]}")"
grab "$out/lstat-hung.rgb" "${ls[@]}"
read -r green black <<<"$(pixels count "$out/lstat-hung.rgb" 0,128,0 0,0,0)"
{ [ "$green" -eq 0 ] && [ "$black" -gt 0 ]; } ||
  fail "status over the hung window in the window-text colour" "0 green, some black pixels" "$green green, $black black"
import -window root "$out/hung-finder.png"
xdotool mouseup 1
sleep 0.3
caption=$(text_of "$form")
click "${ctl[BGetData]}"
box=$(wait_window "#32770" - 10) || die "no message box after \"Получить данные\""
check "the box's text" "Окно не отвечает!" "$(text_of "$(probe child "$box" 65535)")"
check "caption after the box" "$caption" "$(text_of "$form")"
check "the tree stays empty" "" "$(probe tree "${ctl[Tree]}")"
xdotool key Return
sleep 0.3
probe find "#32770" - >/dev/null 2>&1 && fail "the box closes with Enter"
click_to_end "${ctl[BClose]}" 5
closing=$took
check "exit status after Выход beside the hung window" 0 "$status"
within "Выход beside the hung window" 5000 "$closing"
figures+=("finder over a window hung before it: status in $answered ms (with the probe's read), Выход in $closing ms")
stop_fixture

# ---- 2. a call that blocks mid-walk: the watchdog's window is the way out ----
note "2. accfixture --sleep get_accName:3:60: the walk blocks inside the target"
start_fixture --sleep get_accName:3:60
start_inspector
read -r bx by <<<"$(client_point 85 55)"
drag_to "$bx" "$by"
check "object under the pointer" Применить "$(wait_for Применить 10 text_of "${ctl[EdText]}")"
xdotool mouseup 1
sleep 0.3
click "${ctl[BGetData]}"
clicked=$(now_ms)
watchdog=$(wait_window TWatchdogWindow - 15) || die "the watchdog's window did not appear"
shown=$(($(now_ms) - clicked))
within "the watchdog's window after the walk blocked" 8000 "$shown"
check "the watchdog's text" "Окно «accfixture» не отвечает" "$(text_of "$(probe child "$watchdog" 1)")"
check "the caption while blocked" "Ждем..." "$(text_of "$form")"
sleep 0.5
import -window root "$out/hung-watchdog.png"
click_to_end "$(probe child "$watchdog" 3)" 5
ending=$took
check "exit status after the watchdog's button" 1 "$status"
within "the end after the watchdog's button" 5000 "$ending"
figures+=("a walk blocked in the target: the watchdog's window after $shown ms, the program ended $ending ms after its button")
stop_fixture

# ---- 3. Escape and "Выход" while a call blocks the walk ----
note "3. accfixture --sleep get_accName:3:12: Escape, then Выход, while the walk is blocked"
start_fixture --sleep get_accName:3:12
start_inspector
read -r bx by <<<"$(client_point 85 55)"
drag_to "$bx" "$by"
check "object under the pointer" Применить "$(wait_for Применить 10 text_of "${ctl[EdText]}")"
xdotool mouseup 1
sleep 0.3
click "${ctl[BGetData]}"
wait_window TWatchdogWindow - 15 >/dev/null || die "the watchdog's window did not appear"
# The pointer is over the blocked form, whose thread the keys go to without a window manager.
xdotool key Escape
check "the watchdog's window after Escape" "" "$(wait_for "" 3 probe find TWatchdogWindow -)"
sleep 1  # the form, given the foreground back, rises; the cover over "Выход" follows it
click_exit_timed
within "the window gone after Выход during a blocked call" 2000 "$gone"
ended "$inspect_pid" 30
[ "$status" = running ] && stop_inspector
took=$(($(now_ms) - from))
check "exit status once the blocked call returned" 0 "$status"
check "the watchdog's window stayed away" "" "$(probe find TWatchdogWindow - 2>/dev/null)"
figures+=("Выход during a blocked call: the window gone in $gone ms, the program ended $took ms after the click, once the call returned")
stop_fixture

# ---- 3b. "Выход" in a blocked call after an earlier block's watchdog window went ----
note "3b. accfixture --sleep get_accName:1.2:5 --sleep get_accName:3:3: Выход in the second block of a walk"
# The target started after the inspector, so its window lies above the form (apart from it).
start_inspector
start_fixture --sleep get_accName:1.2:5 --sleep get_accName:3:3
read -r bx by <<<"$(client_point 85 55)"
drag_to "$bx" "$by"
check "object under the pointer" Применить "$(wait_for Применить 10 text_of "${ctl[EdText]}")"
xdotool mouseup 1
sleep 0.3
click "${ctl[BGetData]}"
# The first block's window is left to go with its call; the walk then blocks at once again.
wait_window TWatchdogWindow - 15 >/dev/null || die "the watchdog's window did not appear"
check "the first block's window gone with its call" "" "$(wait_for "" 10 probe find TWatchdogWindow -)"
sleep 0.5
click_exit_timed
within "the window gone after Выход in a blocked call after an earlier one" 1000 "$gone"
ended "$inspect_pid" 30
[ "$status" = running ] && stop_inspector
took=$(($(now_ms) - from))
check "exit status once the blocked call returned" 0 "$status"
figures+=("Выход in a blocked call after an earlier block's watchdog window went: the window gone in $gone ms, the program ended $took ms after the click")
stop_inspector  # its window may outlive the process a moment; the next start must not find it
stop_fixture

# ---- 4. a flat list of 20,000 elements: "Выход" in the middle of the walk ----
note "4. accfixture --flat 20000: closing in the middle of one long list"
start_fixture --flat 20000
start_inspector
read -r ex ey <<<"$(client_point 60 15)"
drag_to "$ex" "$ey"
element() { text_of "${ctl[EdText]}" | sed 's/^Элемент [0-9]*$/an element/'; }
check "an element under the pointer" "an element" "$(wait_for "an element" 10 element)"
xdotool mouseup 1
sleep 0.3
click "${ctl[BGetData]}"
check "caption during the walk" "Ждем..." "$(wait_for Ждем... 10 text_of "$form")"
sleep 2
click_to_end "${ctl[BClose]}" 10
closing=$took
check "exit status after Выход in the middle of the list" 0 "$status"
within "Выход in the middle of a list of 20,000" 5000 "$closing"
figures+=("Выход during the walk of a flat list of 20,000: ended in $closing ms")
stop_fixture

# ---- 5. a 16 MB name under the pen ----
note "5. accfixture --huge-text 8388608: a name and a default action of 16 MB"
start_fixture --huge-text 8388608
start_inspector
read -r bx by <<<"$(client_point 85 55)"
drag_to "$bx" "$by"
check "the name shown, cut" "32767 …" "$(wait_for "32767 …" 30 length_of "${ctl[EdText]}")"
# Wine's marshalling fails the first 16 MB answer now and then: a later move shows it.
check "the default action shown, cut" "32767 …" "$(wait_for "32767 …" 30 length_of "${ctl[EdDefAction]}")"
check "role beside them" "кнопка" "$(text_of "${ctl[EdRole]}")"
rss=$(ps -o rss= -C accinspect.exe 2>/dev/null | sort -n | tail -1)
xdotool mouseup 1
released=$(now_ms)
# Input right after the release: "Выход" ends the program once the window takes it.
read -r cx cy <<<"$(centre_of "${ctl[BClose]}")"
xdotool mousemove "$cx" "$cy" click 1
ended "$inspect_pid" 30
[ "$status" = running ] && stop_inspector
answer=$(($(now_ms) - released))
check "exit status after Выход" 0 "$status"
within "Выход right after releasing over the 16 MB name" 10000 "$answer"
figures+=("a 16 MB name under the pen: shown cut to 32767 units, Выход taken $answer ms after the release, resident ${rss:-?} KB")
stop_fixture

# ---- 6. "Выход" while the walk reads 3,000 objects of one parent ----
note "6. accfixture --objects 3000: closing while the walk holds thousands of objects"
start_fixture --objects 3000
start_inspector
read -r ex ey <<<"$(client_point 20 5)"
drag_to "$ex" "$ey"
object() { text_of "${ctl[EdText]}" | sed 's/^Объект [0-9]*$/an object/'; }
check "an object under the pointer" "an object" "$(wait_for "an object" 10 object)"
xdotool mouseup 1
sleep 0.3
click "${ctl[BGetData]}"
check "caption during the walk" "Ждем..." "$(wait_for Ждем... 10 text_of "$form")"
# Once the walk reads the objects one by one: listing 3,000 objects across processes is one
# call of seconds that takes no message, and the window can go only once it returns.
listed() { local n; n=$(probe count "${ctl[Tree]}") && [ "${n:-0}" -ge 100 ] && echo listed; }
check "the walk reading the objects" listed "$(wait_for listed 60 listed)"
sleep 1
click_exit_timed
# The goal is a second; before this the window went only with the program, 5 s after the
# click on a quiet machine and 25 s on a loaded one.
within "the window gone after Выход during the walk of 3,000 objects" 2000 "$gone"
ended "$inspect_pid" 120
[ "$status" = running ] && stop_inspector
took=$(($(now_ms) - from))
check "exit status after Выход during the walk of 3,000 objects" 0 "$status"
figures+=("Выход while the walk reads 3,000 objects: the window gone in $gone ms, the program ended $took ms after the click")
stop_fixture

for f in "${figures[@]}"; do echo "figures: hung targets end to end: $f"; done
note "done, $failures failed"
if [ "$failures" -gt 0 ]; then
  import -window root "$out/hung-failure.png" 2>/dev/null
  echo "hung: screenshots and logs kept in $out"
  exit 1
fi
rm -f "$out"/*.rgb
exit 0
