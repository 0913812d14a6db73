#!/usr/bin/env bash
# accdump --check --format sarif as a CI job reads it, validated by a SARIF validator of its
# own (the SARIF Multitool, installed into the build tree by npm on the first run): the
# fixture's faulty tree gives one result per rule, its clean twin and the demo give none,
# and each log passes the validator with no error and no warning but the one we accept.
# The demo's text check is clean too. A validator that cannot be had fails the test.
#
#   check-sarif.sh ACCDUMP_EXE ACCFIXTURE_EXE ACCDEMO_EXE BUILD_DIR
set -uo pipefail

dump_exe=$1 fixture_exe=$2 demo_exe=$3 build=$4
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run
tool_dir=$build/sarif-multitool
multitool=$tool_dir/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
# The tool has no web page to name, so its informationUri is missing: the one warning kept.
accepted='SARIF2005'

[ -n "${DISPLAY:-}" ] || { echo "check sarif: no DISPLAY (./test starts Xvfb and sets it)"; exit 1; }

if [ ! -x "$multitool" ]; then
  command -v npm >/dev/null || { echo "check sarif: npm is missing (tools/ensure-deps installs it)"; exit 1; }
  mkdir -p "$tool_dir"
  # Node trusts only its own list of authorities; the system's store holds the ones this
  # machine's network needs (a proxy's own, for one).
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r /etc/ssl/certs/ca-certificates.crt ]; then
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  fi
  npm install --prefix "$tool_dir" --no-audit --no-fund --loglevel=error \
    @microsoft/sarif-multitool@5.7.0 >/dev/null || { echo "check sarif: npm could not install the SARIF Multitool"; exit 1; }
  # npm may leave out the install script, which only sets this bit.
  chmod u+x "$multitool" 2>/dev/null
fi
"$multitool" --version >/dev/null 2>&1 || { echo "check sarif: the SARIF Multitool does not run: $multitool"; exit 1; }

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
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
check() { # what expected seen
  if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else echo "  expected: $2"; echo "  seen:     $3"; fail "$1"; fi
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

# validate NAME FILE: the validator's own log, then every result it holds but the accepted.
validate() {
  "$multitool" validate "$2" --output "$out/$1.validation.sarif" --log ForceOverwrite >"$out/$1.validation.txt" 2>&1 ||
    { fail "$1: the validator failed to run"; cat "$out/$1.validation.txt"; return; }
  local seen
  seen=$(python3 - "$out/$1.validation.sarif" "$accepted" <<'PY'
import json, sys
log = json.load(open(sys.argv[1]))
for run in log["runs"]:
    for r in run.get("results", []):
        if r["ruleId"] in sys.argv[2].split(","):
            continue
        print(r["ruleId"], r.get("level", "warning"), r["message"].get("id", ""), r["message"].get("arguments", ""))
    for inv in run.get("invocations", []):
        for n in inv.get("toolExecutionNotifications", []) + inv.get("toolConfigurationNotifications", []):
            if n.get("level", "warning") in ("error", "warning"):
                print("notification", n["message"].get("text", ""))
PY
)
  check "$1: the validator's findings beyond $accepted" "" "$seen"
  grep -E 'warning|error' "$out/$1.validation.txt" | sed 's/^/  validator: /'
}

# results FILE: "ruleId level path" of each result, in order.
results() {
  python3 - "$1" <<'PY'
import json, sys
log = json.load(open(sys.argv[1]))
run = log["runs"][0]
for r in run["results"]:
    print(r["ruleId"], r["level"], r["locations"][0]["logicalLocations"][0]["name"])
PY
}

fixture faulty --pos 700,560 --checks faulty || { echo "accfixture did not start"; exit 1; }
faulty=$hwnd
fixture clean --pos 60,560 --checks clean || { echo "accfixture did not start"; exit 1; }
clean=$hwnd

# The validator itself: a log that breaks the schema is caught, so a pass means something.
dump --hwnd "$faulty" --check --format sarif >"$out/faulty.sarif"
check "faulty: exit code" 7 "$?"
sed 's/"version": "2.1.0"/"version": "2.0"/' "$out/faulty.sarif" >"$out/broken.sarif"
"$multitool" validate "$out/broken.sarif" --output "$out/broken.validation.sarif" --log ForceOverwrite >/dev/null 2>&1
python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["runs"][0].get("results") else 1)' \
  "$out/broken.validation.sarif" || fail "the validator catches a log of the wrong version"

validate faulty "$out/faulty.sarif"
check "faulty: results" "name-missing error 0
name-is-role warning 1
no-default-action error 2
state-contradiction error 3
focus-multiple error 4/1
bad-characters warning 5
rect-outside-parent warning 6/0
rect-empty error 7
parent-mismatch error 8/0
navigation-mismatch warning 9
duplicate-name warning 10/1
focus-unknown error (root)" "$(results "$out/faulty.sarif")"
check "faulty: the window in the run's properties" "DirectUIHWND accfixture" \
  "$(python3 -c 'import json,sys; w=json.load(open(sys.argv[1]))["runs"][0]["properties"]["window"]; print(w["class"], w["title"])' "$out/faulty.sarif")"
echo "a result, as the log holds it:"
python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["runs"][0]["results"][4], ensure_ascii=False))' "$out/faulty.sarif"

dump --hwnd "$faulty" --check --format sarif --ignore bad-characters,duplicate-name >"$out/ignored.sarif"
check "ignored: exit code" 7 "$?"
validate ignored "$out/ignored.sarif"

dump --hwnd "$clean" --check --format sarif >"$out/clean.sarif"
check "clean: exit code" 0 "$?"
validate clean "$out/clean.sarif"
check "clean: results" "" "$(results "$out/clean.sarif")"

# The demo, as the README shows it: no error, and the warnings it has are explained there.
"$wine_run" "$demo_exe" --pos 60,60 >/dev/null 2>&1 &
pids+=($!)
demo=(--class DirectUIHWND --title "accdemo — DirectUI demo")
for _ in $(seq 100); do
  dump "${demo[@]}" --check >"$out/demo.txt" 2>"$out/demo.err" && break
  [ $? -eq 2 ] || break
  sleep 0.2
done
check "demo: text check" "summary: 12 rules run, 18 nodes checked; 0 errors, 0 warnings" "$(tail -1 "$out/demo.txt")"
dump "${demo[@]}" --check --format sarif --fail-on warning >"$out/demo.sarif"
check "demo: exit code with --fail-on warning" 0 "$?"
validate demo "$out/demo.sarif"
check "demo: results" "" "$(results "$out/demo.sarif")"

# A target that stops answering for good, in each call the walk makes, at the first node and
# at the fifth (1.2.1 in the fixture's own paths, 0/1/0 in the dump's; the count and the
# enumerator at 1.2, that node's parent, as it has none): the process ends with
# 5, and the log is whole and valid, its run marked unsuccessful, with the findings so far
# and a notification naming the call and the node. The text form ends as a cut dump does.
# Side by side, as each case waits out its timeout; a target of its own for each form, as
# the first stays stuck in its call.
# call  fixture path  the node the notification names
stalls='get_accName root (root)
get_accName 1.2.1 0/1
get_accState root (root)
get_accState 1.2.1 0/1/0
get_accRole root (root)
get_accRole 1.2.1 0/1/0
get_accDefaultAction 1 0
get_accDefaultAction 1.2.1 0/1/0
get_accChildCount root (root)
get_accChildCount 1.2 0/1
accLocation root (root)
accLocation 1.2.1 0/1
Next root (root)
Next 1.2 0/1
get_accState 4 3'
stall_case() { # call path: runs one case into $out/stall-CALL-PATH.*
  local name=stall-$1-$2 hwnd
  fixture "$name" --pos 60,560 --sleep "$1:$2:600" || { echo "accfixture did not start" >"$out/$name.sarif"; return; }
  dump --hwnd "$hwnd" --check --format sarif --timeout 1 >"$out/$name.sarif" 2>"$out/$name.err"
  echo $? >"$out/$name.rc"
  kill "${pids[-1]}" 2>/dev/null
  fixture "$name-text" --pos 60,560 --sleep "$1:$2:600" || return
  dump --hwnd "$hwnd" --check --timeout 1 >"$out/$name.txt" 2>/dev/null
  echo $? >>"$out/$name.rc"
  kill "${pids[-1]}" 2>/dev/null
}
cases=()
while read -r call path node; do
  stall_case "$call" "$path" &
  cases+=($!)
done <<<"$stalls"
for pid in "${cases[@]}"; do wait "$pid"; done
while read -r call path node; do
  name=stall-$call-$path
  [ "$call" = Next ] && call=AccessibleChildren  # the enumerator, by the call that runs it
  check "$name: exit codes (sarif, text)" "5 5" "$(tr '\n' ' ' <"$out/$name.rc" | sed 's/ $//')"
  validate "$name" "$out/$name.sarif"
  check "$name: the run and its notification" "False $call $node" "$(python3 - "$out/$name.sarif" <<'PY' 2>&1
import json, sys
inv = json.load(open(sys.argv[1]))["runs"][0]["invocations"][0]
note = [n for n in inv["toolExecutionNotifications"] if n["level"] == "error"][0]
loc = note["locations"][0]["logicalLocations"][0]["fullyQualifiedName"]
print(inv["executionSuccessful"], note["properties"]["call"], loc)
PY
)"
  check "$name: the text form's end" "!! stopped here !! incomplete summary (incomplete)" \
    "$(tail -3 "$out/$name.txt" | sed -E 's/^(!! [a-z ]+):.*/\1/; s/^summary: .*(\(incomplete\))$/summary \1/' | tr '\n' ' ' | sed 's/ $//')"
done <<<"$stalls"
check "stall-get_accState-4: the findings before it" "name-missing error 0/2
name-missing error 1/4" "$(results "$out/stall-get_accState-4.sarif")"

if [ "$failures" -gt 0 ]; then
  echo "check sarif: $failures failed; files kept in $out"
  exit 1
fi
echo "check sarif: all passed"
