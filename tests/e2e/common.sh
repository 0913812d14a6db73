# What both end-to-end scripts set up first; sourced with $name set (the script's name).
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tools/wine-run
out=$PWD/$name-out
started=$(date +%s%N)

if [ -z "${DISPLAY:-}" ]; then
  echo "$name: skipped, no DISPLAY (./test starts Xvfb and sets it)"
  exit 77
fi
for tool in xdotool import python3; do
  command -v $tool >/dev/null || { echo "$name: $tool is missing (tools/ensure-deps installs it)"; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
