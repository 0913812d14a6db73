#!/usr/bin/env bash
# accdump and the window against the platform's own programs, none of which we wrote:
# notepad, winecfg, wordpad and an installer built here with makensis. What each program
# shows is read first through plain window calls (accprobe: class, id, WM_GETTEXT) and
# through a plain accessibility client (acctruth); accdump must find the same.
#
#   programs.sh ACCDUMP_EXE ACCPROBE_EXE ACCTRUTH_EXE ACCINSPECT_EXE
#
# The programs run in the prefix of ACCDUMP_EXE's bitness. Exit 77 = skipped.
set -uo pipefail

dump_exe=$1 probe_exe=$2 truth_exe=$3 inspect_exe=$4
name=programs
. "$(dirname "$0")/common.sh"
command -v makensis >/dev/null ||
  { echo "programs: makensis is missing (tools/ensure-deps installs nsis)"; exit 1; }
# The prefix accdump runs in, so both see each other's windows.
program() { "$wine_run" --prefix-of "$dump_exe" "$@"; }
dump() { "$wine_run" "$dump_exe" "$@" 2>>"$out/accdump.err"; }
truth() { "$wine_run" "$truth_exe" "$@" 2>>"$out/truth.err"; }
coverage() { python3 "$here/truth/coverage.py" "$@"; }
# A button's text as the platform names it: "&" marks the mnemonic, "&&" is one "&".
label() { sed 's/&&/\x01/g; s/&//g; s/\x01/\&/g' <<<"$1"; }
# A field of accprobe's "children" lines: handle, class, id, text.
child_where() { # top awk-condition field
  probe children "$1" | awk -F'\t' "$2 { print \$$3; exit }"
}
json_at() { # python-expression accdump-args...: of the node at --path (node) in accdump's JSON
  local expr=$1
  shift
  dump --format json "$@" |
    python3 -c "import json,sys; node=json.load(sys.stdin)['children'][0]; print($expr)" 2>>"$out/json.err"
}
# The window a node stands for, as a handle the way accprobe writes it, and its class.
window_of='"%x %s" % (int(node["window"]["hwnd"], 16), node["window"]["class"])'

# Starts a program and sets var to the first visible top-level window of the class and the
# program's file that was not there before (tests beside this one show dialogs).
start() { # var class file seconds program args...
  local var=$1 class=$2 exe=$3 until=$(($(date +%s) + $4)) before wnd
  shift 4
  before=$(probe windows | cut -f1)
  program "$@" >>"$out/programs.out" 2>&1 &
  pids+=($!)
  while :; do
    wnd=$(probe windows | awk -F'\t' -v c="$class" -v e="$exe" '$2 == c && tolower($5) == e { print $1 }' | grep -vxF "$before" | head -1)
    [ -n "$wnd" ] && { printf -v "$var" %s "$wnd"; ended_at_exit+=("$wnd"); return 0; }
    [ "$(date +%s)" -ge "$until" ] && return 1
    sleep 0.2
  done
}
# Wine runs a program of the platform in a process of its own, which outlives the launcher
# in pids: the programs are ended through their windows, whichever way the script ends, or
# they would stay on the display for the tests after this one.
ended_at_exit=()
stop() { local w; for w in "$@"; do probe end "$w" >/dev/null 2>&1; done; }
trap 'stop "${ended_at_exit[@]}"; cleanup' EXIT
shown() { probe visible "$1" 2>/dev/null || echo 0; }
# What the ground truth reads and accdump misses; the figures go to the log either way.
covered() { # what hwnd
  truth "$2" >"$out/$1.truth"
  dump --hwnd "$2" --format json >"$out/$1.json"
  local figures
  [ -s "$out/$1.truth" ] || { fail "$1: acctruth reads the program" "its objects" "nothing"; return; }
  if figures=$(coverage "$out/$1.truth" "$out/$1.json" --missing); then
    note "ok: $1: every name and value a plain client reads is in the dump: $figures"
  else
    fail "$1: the names and values a plain client reads are in the dump" "all" "$figures"
  fi
}
click_into() { # hwnd
  local r
  read -ra r <<<"$(probe rect "$1")"
  xdotool mousemove $((r[0] + 30)) $((r[1] + 15)) click 1
  sleep 0.3
}
centre() { local r; read -ra r <<<"$(probe rect "$1")"; echo "$(((r[0] + r[2]) / 2)) $(((r[1] + r[3]) / 2))"; }

# ---- notepad: a typed text, the README's two CI lines, --path and --set-value ----
start notepad Notepad notepad.exe 30 notepad || die "notepad's window did not appear"
title=$(text_of "$notepad")
edit=$(child_where "$notepad" '$2 == "Edit"' 1)
[ -n "$edit" ] || die "notepad has no Edit" "an Edit among its windows" "$(probe children "$notepad")"
note "notepad $notepad \"$title\", its Edit $edit"
ci=(--class Notepad --title "$title")
dump "${ci[@]}" --format json >"$out/a11y-expected.json"
dump "${ci[@]}" --compare "$(winpath "$out/a11y-expected.json")" >"$out/compare-same.out"
check "the CI line's exit code on notepad as it was" 0 $?
click_into "$edit"
typed="Typed into notepad, \\n not a line break"
xdotool type --delay 20 "$typed"
check "notepad's text (WM_GETTEXT)" "$typed" "$(wait_for "$typed" 10 text_of "$edit")"
dump "${ci[@]}" --compare "$(winpath "$out/a11y-expected.json")" >"$out/compare-typed.out"
check "the CI line's exit code after typing" 6 $?
grep -qF -- "-> \"${typed//\\/\\\\}\"" "$out/compare-typed.out" ||
  fail "the CI line names the typed text" "a change to \"$typed\"" "$(cat "$out/compare-typed.out")"
path=$(dump --hwnd "$notepad" --find-value "$typed" --get path)
check "the Edit found by its text: exit code" 0 $?
note "the Edit's path: $path"
check "the Edit's node: its window and value" "$edit Edit $typed" \
  "$(json_at "$window_of + ' ' + node['value']" --hwnd "$notepad" --path "$path")"
# The text form writes a backslash doubled, so a typed "\n" is no line break.
check "the Edit's own client object, by --path -" "${typed//\\/\\\\}" \
  "$(dump --hwnd "$edit" --path - --get value)"
set_to="Set by accdump"
set_root="Set by accdump on --path -"
dump --hwnd "$notepad" --path "$path" --set-value "$set_to" >"$out/set-notepad.out"
check "--set-value on the Edit: exit code" 0 $?
check "notepad's text after --set-value (WM_GETTEXT)" "$set_to" "$(wait_for "$set_to" 5 text_of "$edit")"
dump --hwnd "$edit" --path - --set-value "$set_root" >"$out/set-root.out"
check "--set-value on --path -: exit code" 0 $?
check "notepad's text after --set-value on --path -" "$set_root" "$(wait_for "$set_root" 5 text_of "$edit")"
covered notepad "$notepad"

# ---- wordpad: its typed text ----
start wordpad WORDPADTOP wordpad.exe 30 'C:\Program Files\Windows NT\Accessories\wordpad.exe' ||
  die "wordpad's window did not appear"
rich=$(child_where "$wordpad" 'tolower($2) ~ /^richedit/' 1)
[ -n "$rich" ] || die "wordpad has no rich edit" "a RichEdit among its windows" "$(probe children "$wordpad")"
click_into "$rich"
typed="Typed into wordpad"
xdotool type --delay 20 "$typed"
check "wordpad's text (WM_GETTEXT)" "$typed" "$(wait_for "$typed" 10 text_of "$rich")"
path=$(dump --hwnd "$wordpad" --find "$typed" --get path)
check "wordpad's text found: exit code" 0 $?
check "the node of wordpad's text is its rich edit" "$rich $(probe class "$rich")" \
  "$(json_at "$window_of" --hwnd "$wordpad" --path "$path")"
covered wordpad "$wordpad"
stop "$notepad" "$wordpad"

# ---- winecfg: OK, Cancel and Apply by their names ----
start winecfg "#32770" winecfg.exe 30 winecfg || die "winecfg's window did not appear"
declare -A button
for id in 1 2 12321; do  # IDOK, IDCANCEL and the property sheet's Apply
  hwnd=$(child_where "$winecfg" "\$3 == $id && \$2 == \"Button\"" 1)
  [ -n "$hwnd" ] || die "winecfg has no button of id $id" "a button" "$(probe children "$winecfg")"
  button[$hwnd]=$(label "$(text_of "$hwnd")")
done
note "winecfg $winecfg, its buttons: ${button[*]}"
for hwnd in "${!button[@]}"; do
  path=$(dump --hwnd "$winecfg" --find "${button[$hwnd]}" --get path)
  check "winecfg's \"${button[$hwnd]}\" found by name: exit code" 0 $?
  check "the node of \"${button[$hwnd]}\" is its button" "$hwnd Button" \
    "$(json_at "$window_of" --hwnd "$winecfg" --path "$path")"
done
covered winecfg "$winecfg"

# ---- the window on winecfg: "Получить данные", the tree, "Свойства объекта" ----
LC_ALL=ru_RU.UTF-8 "$wine_run" "$inspect_exe" >"$out/accinspect.out" 2>&1 &
pids+=($!)
form=$(wait_window TForm1 - 30) || die "accinspect's window did not appear"
ended_at_exit+=("$form")
# Without a window manager both open at the screen's corner: the form goes beside winecfg.
read -ra wr <<<"$(probe rect "$winecfg")"
probe move "$form" $((wr[2] + 20)) 20 || die "accinspect's window did not move"
declare -A ctl
for pair in ImWnd:1002 EdCName:1021 BGetData:1031 Tree:1041; do
  ctl[${pair%%:*}]=$(probe child "$form" "${pair##*:}") || die "no control ${pair%%:*} in accinspect"
done
# The pen goes to winecfg's own client area, left of its buttons' row, where no child window is.
ok=$(child_where "$winecfg" '$3 == 1 && $2 == "Button"' 1)
read -r _ ty <<<"$(centre "$ok")"
tx=$((wr[0] + 15))
read -r px py <<<"$(centre "${ctl[ImWnd]}")"
xdotool mousemove "$px" "$py"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5 6; do xdotool mousemove $((px + (tx - px) * i / 6)) $((py + (ty - py) * i / 6)); sleep 0.05; done
check "the window under the pen" "#32770" "$(wait_for "#32770" 10 text_of "${ctl[EdCName]}")"
xdotool mouseup 1
sleep 0.3
read -r x y <<<"$(centre "${ctl[BGetData]}")"
xdotool mousemove "$x" "$y" click 1
check "caption after the walk" "Готово!" "$(wait_for Готово! 30 text_of "$form")"
probe tree "${ctl[Tree]}" >"$out/tree.txt"
for hwnd in "${!button[@]}"; do
  want=${button[$hwnd]}
  row=$(awk -F'\t' -v n="$want" '{ t = $1; sub(/^ +/, "", t) } t == n { print $3; exit }' "$out/tree.txt")
  read -ra rr <<<"$row"
  if [ ${#rr[@]} -ne 4 ]; then
    fail "\"$want\" shown in the window's tree" "a row \"$want\" on the screen" "$(cut -f1 "$out/tree.txt" | paste -sd'|')"
    continue
  fi
  note "ok: \"$want\" is in the window's tree"
  xdotool mousemove $(((rr[0] + rr[2]) / 2)) $(((rr[1] + rr[3]) / 2)) click 3
  wait_window "#32768" - 10 >/dev/null || { fail "the tree's menu opens on \"$want\""; continue; }
  xdotool key Down Down Return
  props=$(wait_window TPropsForm - 10) || { fail "\"Свойства объекта\" opens on \"$want\""; continue; }
  check "the properties window's title" "Свойства объекта: $want" \
    "$(wait_for "Свойства объекта: $want" 10 text_of "$props")"
  check "the properties window's name" "Имя: $want" \
    "$(child_where "$props" '$2 == "Edit"' 4 | sed 's/\\r\\n/\n/g' | grep -m1 '^Имя: ')"
  xdotool key Escape
  check "the properties window closes on Escape" 0 "$(wait_for 0 5 shown "$props")"
done
stop "$form" "$winecfg"

# ---- an installer nobody here wrote: its folder set through accessibility, then installed ----
cp "$here/sample.nsi" "$out/"
(cd "$out" && makensis -V1 sample.nsi) >"$out/makensis.out" 2>&1 || die "makensis failed" "an installer" "$(cat "$out/makensis.out")"
start setup "#32770" sample-setup.exe 30 "$out/sample-setup.exe" || die "the installer's window did not appear"
next=$(child_where "$setup" '$3 == 1 && $2 == "Button"' 1)
folder=$(child_where "$setup" '$2 == "Edit"' 1)
{ [ -n "$next" ] && [ -n "$folder" ]; } ||
  die "the installer shows a Next button and a folder edit" "both" "$(probe children "$setup")"
next_name=$(label "$(text_of "$next")")
default_folder=$(text_of "$folder")
note "installer $setup: \"$next_name\" $next, the folder \"$default_folder\" in $folder"
covered installer "$setup"
path=$(dump --hwnd "$setup" --find "$next_name" --get path)
check "the installer's \"$next_name\" found by name: exit code" 0 $?
check "the node of \"$next_name\" is its button" "$next Button" \
  "$(json_at "$window_of" --hwnd "$setup" --path "$path")"
path=$(dump --hwnd "$setup" --find-value "$default_folder" --get path)
check "the install folder's edit found by its value: exit code" 0 $?
check "the node of the folder is its edit" "$folder Edit" \
  "$(json_at "$window_of" --hwnd "$setup" --path "$path")"
target=$out/installed-here
target_win=$(winpath "$target")
dump --hwnd "$setup" --path "$path" --set-value "$target_win" >"$out/set-folder.out"
check "--set-value on the folder: exit code" 0 $?
check "the installer's folder after --set-value (WM_GETTEXT)" "$target_win" \
  "$(wait_for "$target_win" 5 text_of "$folder")"
# Its buttons answer no default action here: the mouse presses them.
press() { # hwnd; waits until its text changes (the next page) or 10 s have passed
  local first x y until=$(($(date +%s) + 10))
  first=$(text_of "$1")
  read -r x y <<<"$(centre "$1")"
  xdotool mousemove "$x" "$y" click 1
  while [ "$(text_of "$1")" == "$first" ] && [ "$(date +%s)" -lt "$until" ]; do sleep 0.2; done
}
press "$next"  # to the components page, where the same button installs
note "the installer's button now reads \"$(text_of "$next")\""
press "$next"
check "the installer installed into the folder set" "installed" \
  "$(wait_for installed 20 cat "$target/installed.txt" 2>/dev/null)"
check "the installer closed once done" 0 "$(wait_for 0 10 shown "$setup")"

note "done, $failures failed"
[ "$failures" -eq 0 ] || { import -window root "$out/programs-failure.png" 2>/dev/null; echo "programs: logs kept in $out"; exit 1; }
exit 0
