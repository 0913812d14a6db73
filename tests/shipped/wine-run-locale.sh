#!/usr/bin/env bash
# tools/wine-run hands a program its Cyrillic arguments whole whatever the locale asks: an
# installed UTF-8 one as it is, plain C and a locale the machine lacks (Wine would read
# "Оформить" as "PQP>Q") replaced by C.UTF-8, the missing one with a line saying so.
#
#   wine-run-locale.sh ACCDUMP_EXE
set -uo pipefail

dump_exe=$1
wine_run=$(cd "$(dirname "$0")" && pwd)/../../tools/wine-run
[ -n "${DISPLAY:-}" ] || { echo "wine-run locale: no DISPLAY (./test starts Xvfb and sets it)"; exit 1; }

failures=0
# environment | whether wine-run says the locale is missing
cases=(
  "LC_ALL=ru_RU.UTF-8|no"
  "LC_ALL=C|no"
  "LC_ALL=xx_XX.UTF-8|yes"
  "LANG=xx_XX.UTF-8|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r setting warns <<<"$c"
  # accdump repeats an unknown argument in its message: what it received.
  err=$(env -u LC_ALL -u LANG -u LC_CTYPE "$setting" "$wine_run" "$dump_exe" --Оформить 2>&1 >/dev/null)
  seen=$(grep '^accdump:' <<<"$err")
  said=no
  grep -q '^wine-run: the locale .* is not installed' <<<"$err" && said=yes
  if [ "$seen" != 'accdump: unknown argument "--Оформить"' ] || [ "$said" != "$warns" ]; then
    echo "FAIL: $setting: accdump said: $seen; wine-run's line about the locale: $said, not $warns"
    failures=$((failures + 1))
  else
    echo "ok: $setting"
  fi
done
exit $((failures > 0))
