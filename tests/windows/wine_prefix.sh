#!/usr/bin/env bash
# A fresh Wine prefix for one run of the Wine tests: no Mono or Gecko (nothing
# here needs them, and their installers would ask for a display).
set -euo pipefail
prefix=${1:?usage: wine_prefix.sh PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
wineboot -i
# COM5 is whatever the link beside the prefix leads to (the device test keeps
# a simulator's pseudo-terminal there). Registered, not only a dosdevices
# link, so that the port list and a reopen after a replug know the name.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$prefix/tbox-com5" /f >/dev/null
# Hidden windows (parvolo.exe's) without an X display: the null driver then.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null
wineserver -k
wineserver -w
test -d "$prefix/drive_c/users"
echo "wine prefix ready: $prefix"
