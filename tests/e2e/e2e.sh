#!/usr/bin/env bash
# The whole tool the way a user works it: the real accinspect.exe beside accfixture.exe on
# the display, driven by a real mouse (xdotool) and read from outside (accprobe.exe, X
# screenshots).
#
#   e2e.sh ACCINSPECT_EXE ACCFIXTURE_EXE ACCPROBE_EXE PLAINWIN_EXE
#
# Runs every Windows program through tools/wine-run (the tests' Wine prefixes) on $DISPLAY.
# Work files go to ./e2e-out; they are kept when a check fails. Exit 77 = skipped.
set -uo pipefail

inspect_exe=$1 fixture_exe=$2 probe_exe=$3 plainwin_exe=$4
name=e2e
. "$(dirname "$0")/common.sh"

# A rectangle of the X screen as raw RGB, and pixel tests on such files.
grab() { # file left top right bottom
  import -window root -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" -depth 8 "rgb:$1"
}
pixels() { python3 "$here/pixels.py" "$@"; }

# ---- start both programs ----
# Tests that run beside this one have hidden "DirectUIHWND" windows of their own, but none
# has a TForm1 or accfixture's window: the display-locked ones take turns with this one.
for window in "TForm1 -" "DirectUIHWND accfixture"; do
  if probe find $window >/dev/null 2>&1; then
    die "a window \"$window\" (class, title) is already there (left by another run?)"
  fi
done
log=$out/fixture.log
"$wine_run" "$fixture_exe" --pos 20,20 --log "$(winpath "$log")" --ready "$(winpath "$out/ready")" \
  >"$out/fixture.out" 2>&1 &
pids+=($!)
# Russian platform texts, as the program's users see them.
LC_ALL=ru_RU.UTF-8 "$wine_run" "$inspect_exe" >"$out/accinspect.out" 2>&1 &
inspect_pid=$!
pids+=($inspect_pid)

fixture=$(wait_window DirectUIHWND accfixture 30) || die "accfixture's window did not appear"
form=$(wait_window TForm1 - 30) || die "accinspect's window did not appear"
note "windows: accfixture $fixture, accinspect $form"
declare -A ctl
for pair in ImWnd:1002 LStat:1003 EdCName:1021 EdText:1022 EdStat:1023 EdRole:1024 \
            EdDefAction:1025 BGetData:1031 BClose:1032 BDoAction:1033 Tree:1041; do
  ctl[${pair%%:*}]=$(probe child "$form" "${pair##*:}") || die "no control ${pair%%:*} in accinspect"
done
rect_of() { probe rect "${ctl[$1]}"; }
centre_of() { local r; read -ra r <<<"$(rect_of "$1")"; echo "$(((r[0] + r[2]) / 2)) $(((r[1] + r[3]) / 2))"; }
click() { # button name
  read -r x y <<<"$(centre_of "$2")"
  xdotool mousemove "$x" "$y" click "$1"
}

# The fixture's client area: its window has the same border on three sides under the caption.
read -ra fr <<<"$(probe rect "$fixture")"
border=$(((fr[2] - fr[0] - 480) / 2))
cx=$((fr[0] + border)) cy=$((fr[3] - border - 300))
screen_x() { echo $((cx + $1)); }
screen_y() { echo $((cy + $1)); }

# The status line: its text, and which of green (0,128,0) and black its pixels show.
status_colours() {
  read -ra r <<<"$(rect_of LStat)"
  grab "$out/lstat-$1.rgb" "${r[@]}" && pixels count "$out/lstat-$1.rgb" 0,128,0 0,0,0
}

check "status before the first drag" "<Нет данных>" "$(text_of "${ctl[LStat]}")"
check "class edit before the first drag" "" "$(text_of "${ctl[EdCName]}")"
read -r green black <<<"$(status_colours start)"
[ "$green" -eq 0 ] || fail "status before the first drag has no green pixels" 0 "$green"

read -ra pen <<<"$(rect_of ImWnd)"
grab "$out/pen-before.rgb" "${pen[@]}"

# ---- the drag: over accinspect's own tree, then over the fixture's button ----
read -r px py <<<"$(centre_of ImWnd)"
read -r tx ty <<<"$(centre_of Tree)"
xdotool mousemove "$px" "$py"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5; do xdotool mousemove $((px + (tx - px) * i / 5)) $((py + (ty - py) * i / 5)); sleep 0.05; done
check "class over accinspect's own tree" "SysTreeView32" \
  "$(wait_for SysTreeView32 10 text_of "${ctl[EdCName]}")"
check "status over the tree" "|Найдено окно класса SysTreeView32|" "$(text_of "${ctl[LStat]}")"
read -r green black <<<"$(status_colours tree)"
{ [ "$green" -eq 0 ] && [ "$black" -gt 0 ]; } ||
  fail "status over the tree is black" "0 green, some black pixels" "$green green, $black black"
grab "$out/pen-dragging.rgb" "${pen[@]}"
[ "$(pixels same "$out/pen-before.rgb" "$out/pen-dragging.rgb")" -lt 90 ] ||
  fail "the pen leaves the monitor during the drag" "the pen picture changed" "unchanged"

bx=$(screen_x 85) by=$(screen_y 55)  # "Применить", client 20,40-150,70
for i in 1 2 3 4 5 6; do xdotool mousemove $((tx + (bx - tx) * i / 6)) $((ty + (by - ty) * i / 6)); sleep 0.05; done
check "object name under the pointer" "Применить" "$(wait_for Применить 10 text_of "${ctl[EdText]}")"
check "class over the fixture" "DirectUIHWND" "$(text_of "${ctl[EdCName]}")"
check "status over the fixture" "|Найдено окно класса DirectUIHWND|" "$(text_of "${ctl[LStat]}")"
check "state" "фокусируемое" "$(wait_for фокусируемое 5 text_of "${ctl[EdStat]}")"
check "role" "кнопка" "$(text_of "${ctl[EdRole]}")"
check "default action" "Нажать" "$(text_of "${ctl[EdDefAction]}")"
read -r green black <<<"$(status_colours fixture)"
[ "$green" -gt 0 ] || fail "status over the fixture is green (0,128,0)" "some green pixels" "$green"
import -window root "$out/e2e-drag.png"
xdotool mouseup 1
sleep 0.3
grab "$out/pen-after.rgb" "${pen[@]}"
same=$(pixels same "$out/pen-before.rgb" "$out/pen-after.rgb")
[ "$same" -ge 99 ] || fail "the pen is back after the release" "99% of its pixels as before" "$same%"
check "readout kept after the release" "Применить фокусируемое" \
  "$(text_of "${ctl[EdText]}") $(text_of "${ctl[EdStat]}")"

# ---- "Получить данные": the caption and the tree ----
click 1 BGetData
check "caption after the walk" "Готово!" "$(wait_for Готово! 30 text_of "$form")"
expected_tree=$(printf '%s\n' \
  "Панель «Настройки»	data" \
  "  Применить	data" \
  "  |Пустое имя|	data" \
  "    Вложенный элемент	data" \
  "  |Не удалось получить имя|	data" \
  "  中文按钮	data" \
  "  |Не удалось получить имя|	data" \
  "Список городов	data" \
  "  Москва	data" \
  "  東京	data" \
  "  Αθήνα	data" \
  "  Нота 𝄞	data" \
  "  |Пустое имя|	data" \
  "  Без места	null" \
  "Скрытая панель	null" \
  "Строка состояния	data")
probe tree "${ctl[Tree]}" >"$out/tree.txt"
seen_tree=$(cut -f1,2 "$out/tree.txt")
if [ "$seen_tree" == "$expected_tree" ]; then
  note "ok: the tree holds the fixture's 16 nodes"
else
  fail "tree items (text, record)" "see below" "see below"
  diff <(echo "$expected_tree") <(echo "$seen_tree") | sed 's/^/  /'
fi

# ---- "Выполнить": select the object itself, then its default action ----
actions() { # after-line
  tail -n +"$(($1 + 1))" "$log" | grep -E '^(accSelect|accDoDefaultAction) ' | paste -sd'|'
}
mark=$(wc -l <"$log")
click 1 BDoAction
check "calls of Выполнить on the button" "accSelect 1.1 0 2|accDoDefaultAction 1.1 0" \
  "$(wait_for "accSelect 1.1 0 2|accDoDefaultAction 1.1 0" 10 actions "$mark")"
grep -qx "performed 1.1 Применить" "$log" || fail "the fixture performed the button's action" \
  "performed 1.1 Применить" "$(grep '^performed' "$log" | paste -sd'|')"

# ---- "Подсветить объект" on "Панель «Настройки»" (client 10,10-300,250) ----
node=$(grep -m1 $'^Панель «Настройки»\t' "$out/tree.txt" | cut -f3)
read -ra nr <<<"$node"
[ ${#nr[@]} -eq 4 ] || die "the panel's row in the tree has no rectangle" "4 numbers" "$node"
hl=("$(screen_x 10)" "$(screen_y 10)" "$(screen_x 300)" "$(screen_y 250)")
grab "$out/blink-before.rgb" "${hl[@]}"
xdotool mousemove $(((nr[0] + nr[2]) / 2)) $(((nr[1] + nr[3]) / 2)) click 3
menu=$(wait_window "#32768" - 10) || die "the tree's context menu did not open"
read -ra mr <<<"$(probe rect "$menu")"
xdotool mousemove $((mr[0] + 30)) $((mr[1] + 12))
# Frames every ~60 ms while the 600 ms blink runs: each 100 ms step is caught.
(for i in $(seq -w 1 30); do grab "$out/blink-$i.rgb" "${hl[@]}"; done) &
sampler=$!
sleep 0.1
xdotool click 1
wait $sampler
sleep 0.3
grab "$out/blink-after.rgb" "${hl[@]}"
inverted=0
for p in $(pixels inverted "$out/blink-before.rgb" "$out"/blink-[0-9]*.rgb); do
  [ "$p" -ge 95 ] && inverted=$((inverted + 1))
done
restored=$(pixels same "$out/blink-before.rgb" "$out/blink-after.rgb")
[ "$inverted" -ge 1 ] && note "ok: $inverted of 30 frames show the node's rectangle inverted" ||
  fail "the highlight inverts the node's rectangle" "frames with 95% of the pixels inverted" "none"
[ "$restored" -ge 99 ] && note "ok: after the blink $restored% of the rectangle is as before" ||
  fail "the screen is restored after the blink" "99% of the pixels as before" "$restored%"
[ "$inverted" -le 12 ] ||
  fail "the blink ends" "at most 12 inverted frames of 30 (600 ms, half of it on)" "$inverted"

# ---- a simple element: the object itself is selected, the element acted on ----
read -r px py <<<"$(centre_of ImWnd)"
mx=$(screen_x 390) my=$(screen_y 52)  # "Москва", child 1 of the list, client 320,40-460,65
xdotool mousemove "$px" "$py"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5 6; do xdotool mousemove $((px + (mx - px) * i / 6)) $((py + (my - py) * i / 6)); sleep 0.05; done
check "simple element under the pointer" "Москва" "$(wait_for Москва 10 text_of "${ctl[EdText]}")"
xdotool mouseup 1
sleep 0.2
mark=$(wc -l <"$log")
click 1 BDoAction
check "calls of Выполнить on a list item" "accSelect 2 0 2|accDoDefaultAction 2 1" \
  "$(wait_for "accSelect 2 0 2|accDoDefaultAction 2 1" 10 actions "$mark")"

# ---- a class name of 60 characters: the status line stays beneath the tree ----
# "|Найдено окно класса " and such a name are far wider than the room left of the tree; the
# line must not paint over the tree (or any other control) while the drag shows it.
long_class=$(printf 'WindowsForms10.Window.8.app.0.%s' 141b42a_r6_ad1_LongClassNameForTheStatus)
long_class=${long_class:0:60}
[ ${#long_class} -eq 60 ] || die "the long class name has ${#long_class} characters, not 60"
"$wine_run" "$plainwin_exe" "$long_class" 20 700 300 200 >"$out/plainwin.out" 2>&1 &
pids+=($!)
wait_window "$long_class" - 30 >/dev/null || die "the window of the long class did not appear"
read -ra tr <<<"$(rect_of Tree)"
grab "$out/tree-before.rgb" "${tr[@]}"
read -r px py <<<"$(centre_of ImWnd)"
wx=170 wy=800
xdotool mousemove "$px" "$py"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5 6; do xdotool mousemove $((px + (wx - px) * i / 6)) $((py + (wy - py) * i / 6)); sleep 0.05; done
check "class of 60 characters under the pointer" "$long_class" \
  "$(wait_for "$long_class" 10 text_of "${ctl[EdCName]}")"
check "status with the long class" "|Найдено окно класса $long_class|" "$(text_of "${ctl[LStat]}")"
read -ra sr <<<"$(rect_of LStat)"
[ "${sr[2]}" -gt "${tr[0]}" ] ||
  fail "the status line reaches under the tree (the case shows something)" "right edge > ${tr[0]}" "${sr[2]}"
sleep 0.3
grab "$out/tree-during.rgb" "${tr[@]}"
import -window root "$out/e2e-long-class.png"
same=$(pixels same "$out/tree-before.rgb" "$out/tree-during.rgb")
[ "$same" -eq 100 ] && note "ok: the tree's pixels are unchanged while the status line is long" ||
  fail "the status line does not paint over the tree" "100% of the tree's pixels as before" "$same%"
xdotool mouseup 1
sleep 0.2

# ---- "Выход" ends the program ----
click 1 BClose
status=timeout
for _ in $(seq 1 100); do
  if ! kill -0 "$inspect_pid" 2>/dev/null; then wait "$inspect_pid"; status=$?; break; fi
  sleep 0.1
done
check "accinspect's exit status after Выход" 0 "$status"

note "done, $failures failed"
if [ "$failures" -gt 0 ]; then
  import -window root "$out/e2e-failure.png" 2>/dev/null
  echo "e2e: screenshots and logs kept in $out"
  exit 1
fi
rm -f "$out"/*.rgb
exit 0
