#!/usr/bin/env bash
# The shipped programs end with their own status however loaded the machine: accdump's help,
# a whole JSON dump and --check of the fixture's faulty tree, run over and over in loops side
# by side, and accinspect started and closed with WM_CLOSE to its window, as a user closes
# it. One status other than the expected (a crash at exit is 139 to the shell) fails it.
# It runs in a Wine session and on an Xvfb of its own, so its windows and its load on the
# wineserver stay out of the other tests' way.
#
#   exit-stress.sh ACCDUMP_EXE ACCFIXTURE_EXE ACCINSPECT_EXE ACCPROBE_EXE [DUMP_RUNS [INSPECTOR_RUNS]]
set -uo pipefail

dump_exe=$1 fixture_exe=$2 inspector_exe=$3 probe_exe=$4
dump_runs=${5:-1000} inspector_runs=${6:-160}
loops=8
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run
home=${ACCINSPECT_WINE_HOME:-$HOME/.cache/accinspect}

out=$(mktemp -d)
xvfb_pid='' pids=() failures=0
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT

read -r DISPLAY xvfb_pid < <("$here/../../tools/xvfb-start") || { echo "no Xvfb"; exit 1; }
export DISPLAY
# A copy of the prefix for a wineserver of its own (a copy is ready in about a second).
base=$home/wine32
file -b "$dump_exe" | grep -q 'PE32+' && base=$home/wine64
cp -a "$base" "$out/prefix" || { echo "cannot copy the prefix $base"; exit 1; }
export WINEPREFIX=$out/prefix WINEPREFIX32=$out/prefix WINEPREFIX64=$out/prefix

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# One fixture a loop: a fixture answers one caller at a time, and the loops are to run side
# by side, not queue at one fixture.
hwnds=()
for ((n = 0; n < loops; n++)); do
  "$wine_run" "$fixture_exe" --pos $((40 + 20 * n)),40 --checks faulty \
    --ready "$(winpath "$out/ready$n")" >/dev/null 2>&1 &
  pids+=($!)
done
for ((n = 0; n < loops; n++)); do
  for _ in $(seq 300); do [ -s "$out/ready$n" ] && break; sleep 0.1; done
  [ -s "$out/ready$n" ] || { echo "accfixture did not start"; exit 1; }
  hwnds+=("$(tr -d '\r\n' <"$out/ready$n")")
done

# name | arguments (HWND: the loop's fixture) | the status it ends with. The help, quickest
# by far, most often.
cases=(
  "help|--help|0"
  "dump|--hwnd HWND --format json|0"
  "help|--help|0"
  "help|--help|0"
  "help|--help|0"
  "help|--help|0"
  "check|--hwnd HWND --check|7"
  "help|--help|0"
  "help|--help|0"
  "help|--help|0"
)
# Each once alone first: a wrong expectation is not a crash.
for c in "${cases[@]}"; do
  IFS='|' read -r name args want <<<"$c"
  # shellcheck disable=SC2086
  "$wine_run" "$dump_exe" ${args/HWND/${hwnds[0]}} >"$out/first.out" 2>&1
  seen=$?
  [ "$seen" = "$want" ] || { echo "FAIL: $name alone ended with $seen, not $want:"; head -5 "$out/first.out"; exit 1; }
done

# worker N RUNS: its share of the runs, the cases in turn; one "name status expected" line a
# run. The output goes to a file, as a CI job's does.
dump_worker() {
  local n=$1 runs=$2 i name args want seen
  for ((i = 0; i < runs; i++)); do
    IFS='|' read -r name args want <<<"${cases[$((i % ${#cases[@]}))]}"
    # shellcheck disable=SC2086
    "$wine_run" "$dump_exe" ${args/HWND/${hwnds[$n]}} >"$out/w$n.out" 2>"$out/w$n.err"
    seen=$?
    echo "$name $seen $want" >>"$out/w$n.status"
    [ "$seen" = "$want" ] || sed "s/^/  $name, loop $n, run $i: /" "$out/w$n.err" >>"$out/said"
  done
}

started=$(date +%s)
workers=()
for ((n = 0; n < loops; n++)); do
  dump_worker "$n" $(((dump_runs + loops - 1) / loops)) &
  workers+=($!)
done
wait "${workers[@]}"
dump_secs=$(($(date +%s) - started))

# accinspect: each loop starts it and waits for its end; one closer sends WM_CLOSE to each
# window as it shows.
"$wine_run" "$probe_exe" close-each TForm1 "$(winpath "$out/stop")" >/dev/null 2>&1 &
closer=$!
pids+=($closer)
inspector_worker() {
  local n=$1 runs=$2 i seen
  for ((i = 0; i < runs; i++)); do
    timeout 60 "$wine_run" "$inspector_exe" >/dev/null 2>"$out/i$n.err"
    seen=$?
    echo "accinspect $seen 0" >>"$out/i$n.status"
    [ "$seen" = 0 ] || sed "s/^/  accinspect, loop $n, run $i: /" "$out/i$n.err" >>"$out/said"
  done
}
started=$(date +%s)
workers=()
for ((n = 0; n < loops; n++)); do
  inspector_worker "$n" $(((inspector_runs + loops - 1) / loops)) &
  workers+=($!)
done
wait "${workers[@]}"
inspector_secs=$(($(date +%s) - started))
touch "$out/stop"
wait "$closer" 2>/dev/null

cat "$out"/w*.status "$out"/i*.status >"$out/all"
while read -r name count; do
  echo "$name: $count runs"
done < <(awk '{print $1}' "$out/all" | sort | uniq -c | awk '{print $2, $1}')
bad=$(awk '$2 != $3' "$out/all")
if [ -n "$bad" ]; then
  echo "FAIL: runs that ended otherwise than expected (name, status, expected):"
  printf '%s\n' "$bad" | sort | uniq -c
  [ -s "$out/said" ] && { echo "what they said:"; cat "$out/said"; }
  failures=1
fi
echo "figures: exit stress: accdump $(grep -vc '^accinspect' "$out/all") runs in ${dump_secs} s," \
  "$loops side by side; accinspect $(grep -c '^accinspect' "$out/all") starts and closes in" \
  "${inspector_secs} s; $(printf '%s\n' "$bad" | grep -c .) ended otherwise"
exit "$failures"
