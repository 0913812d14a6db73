# What both end-to-end scripts set up first; sourced with $name set (the script's name).
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run
out=$PWD/$name-out
started=$(date +%s%N)

if [ -z "${DISPLAY:-}" ]; then
  echo "$name: skipped, no DISPLAY (./test starts Xvfb and sets it)"
  exit 77
fi
for tool in xdotool xwininfo import python3; do
  command -v $tool >/dev/null || { echo "$name: $tool is missing (tools/ensure-deps installs it)"; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"

# What both scripts check and wait with; cleanup kills what they add to pids.
failures=0
pids=()

cleanup() {
  xdotool mouseup 1 mouseup 3 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
note() { echo "[$((($(date +%s%N) - started) / 1000000)) ms] $*"; }
fail() {
  echo "FAIL: $1"
  [ $# -ge 2 ] && printf '  expected: %s\n' "$2"
  [ $# -ge 3 ] && printf '  seen:     %s\n' "$3"
  failures=$((failures + 1))
}
die() {
  fail "$@"
  import -window root "$out/$name-failure.png" 2>/dev/null
  echo "$name: stopped; screenshots and logs kept in $out"
  exit 1
}
check() { # what expected seen
  if [ "$2" == "$3" ]; then note "ok: $1 = \"$3\""; else fail "$1" "$2" "$3"; fi
}

probe() { "$wine_run" "$probe_exe" "$@" 2>>"$out/probe.err"; }
text_of() { probe text "$1"; }
# Polls until the command prints the wanted text; prints what it saw last.
wait_for() { # wanted seconds command...
  local wanted=$1 until=$(($(date +%s) + $2)) seen=
  shift 2
  while :; do
    seen=$("$@")
    [ "$seen" == "$wanted" ] && break
    [ "$(date +%s)" -ge "$until" ] && break
    sleep 0.1
  done
  printf '%s' "$seen"
}
# The form's own X window, read natively: a probe starts a Wine process, which takes seconds on
# a loaded machine, too coarse to time a window's going.
x_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
x_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_window() { # class title seconds
  local until=$(($(date +%s) + $3)) wnd
  while :; do
    wnd=$(probe find "$1" "$2") && { echo "$wnd"; return 0; }
    [ "$(date +%s)" -ge "$until" ] && return 1
    sleep 0.1
  done
}
