#!/usr/bin/env bash
# The Debian package that `make package` built, unpacked into a temporary root:
# its control fields and file list, lintian, the command lines of the three
# programs, the unpacked parvolo-bridge serving its pages from ../share/parvolo
# and logging to the per-user state folder, then the desktop smoke test on the
# unpacked parvolo. Run by `make test`, which builds the package first.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
version=$(sed -nE 's/^project\(parvolo VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
deb="$top/build/package/parvolo_${version}_amd64.deb"
[ -f "$deb" ] || { echo "FAIL no package $deb: run make package"; exit 1; }

work=$(mktemp -d)
bridge_pid=
cleanup() {
  if [ -n "$bridge_pid" ]; then kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
expect_in() {  # expect_in NAME NEEDLE HAYSTACK
  if [[ "$3" == *"$2"* ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1: [$2] not in [$3]"
    failures=$((failures + 1))
  fi
}

# --- control fields --------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
check "package name" parvolo "$(field Package)"
check "package version" "$version" "$(field Version)"
check "architecture" amd64 "$(field Architecture)"
expect_in "description" "bridge from a show-jumping timing device to Equipe" "$(field Description)"
# Computed from the programs' libraries, not written by hand.
depends=$(field Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libserialport0 libspdlog libfmt libc6 libstdc++6; do
  expect_in "depends on $library" "$library" "$depends"
done
# Unicode comes from tables built in, so Windows, without ICU, runs the same code.
check "no ICU dependency" "" "$(grep -o 'libicu[^,]*' <<<"$depends" || true)"

# --- the file list ---------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
files=$(cd "$root" && find . -type f -o -type l | sed 's|^\./|/|' | sort)
for f in /usr/bin/parvolo /usr/bin/parvolo-bridge /usr/bin/tbox-sim \
  /usr/share/parvolo/index.html /usr/share/parvolo/timekeeping.html \
  /usr/share/applications/com.parvolo.app.desktop \
  /usr/share/icons/hicolor/32x32/apps/com.parvolo.app.png \
  /usr/share/icons/hicolor/128x128/apps/com.parvolo.app.png \
  /usr/share/icons/hicolor/256x256/apps/com.parvolo.app.png \
  /usr/share/icons/hicolor/scalable/apps/com.parvolo.app.svg \
  /usr/share/man/man1/parvolo.1.gz /usr/share/man/man1/parvolo-bridge.1.gz /usr/share/man/man1/tbox-sim.1.gz \
  /usr/share/doc/parvolo/copyright /usr/share/doc/parvolo/changelog.gz \
  /usr/lib/systemd/user/parvolo-bridge.service; do
  grep -qxF "$f" <<<"$files" || { echo "FAIL missing $f"; failures=$((failures + 1)); }
done
check "everything under /usr/bin, /usr/share, /usr/lib/systemd" "" \
  "$(grep -vE '^/usr/(bin|share|lib/systemd/user)/' <<<"$files" || true)"
check "pages have their scripts" yes "$(ls "$root/usr/share/parvolo/assets/"*.js >/dev/null 2>&1 && echo yes)"
check "man page names the program" yes \
  "$(zcat "$root/usr/share/man/man1/parvolo-bridge.1.gz" | grep -qF 'also\-list' && echo yes)"
unit="$root/usr/lib/systemd/user/parvolo-bridge.service"
check "unit starts the installed bridge" "ExecStart=/usr/bin/parvolo-bridge" "$(grep ^ExecStart= "$unit")"
check "unit restarts on failure" "Restart=on-failure" "$(grep ^Restart= "$unit")"
if command -v systemd-analyze >/dev/null; then
  # Nothing is installed at /usr/bin here: that one complaint is expected.
  check "unit verifies" "" "$(systemd-analyze verify --man=no "$unit" 2>&1 | grep -v 'is not executable' || true)"
fi

# --- lintian: no error --------------------------------------------------------------
lintian_out=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)
[ -z "$lintian_out" ] || while IFS= read -r line; do echo "  lintian: $line"; done <<<"$lintian_out"
check "lintian errors" "" "$(grep -E '^E: ' <<<"$lintian_out" || true)"

# The unpacked tree as installed: nobody writes in it.
chmod -R a-w "$root"
bin="$root/usr/bin"

# --- command lines ------------------------------------------------------------------
for program in parvolo parvolo-bridge tbox-sim; do
  check "$program --version" "$program $version" "$("$bin/$program" --version)"
  help=$("$bin/$program" --help)
  expect_in "$program --help" "Usage: $program" "$help"
  expect_in "$program --help lists --version" "--version" "$help"
  set +e
  err=$("$bin/$program" --no-such-option 2>&1 >/dev/null)
  code=$?
  set -e
  check "$program unknown option: status" 2 "$code"
  check "$program unknown option: first line" "$program: The following argument was not expected: --no-such-option" \
    "$(head -1 <<<"$err")"
  expect_in "$program unknown option: usage" "Usage: $program" "$err"
done
set +e
err=$("$bin/parvolo-bridge" --ws-port 70000 2>&1 >/dev/null)
code=$?
set -e
check "parvolo-bridge bad port: status" 2 "$code"
expect_in "parvolo-bridge bad port: names the option" "--ws-port" "$(head -1 <<<"$err")"

# --- the unpacked bridge: pages from ../share/parvolo, logs in the state folder ------
mkdir -p "$work/state" "$work/home" "$work/cwd" "$work/fakebin"
cat >"$work/fakebin/xdg-open" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >>"$OPENER_RECORD"
exit 0
SH
chmod +x "$work/fakebin/xdg-open"
(cd "$work/cwd" && PATH="$work/fakebin:$PATH" OPENER_RECORD="$work/opened.txt" HOME="$work/home" \
  XDG_STATE_HOME="$work/state" exec "$bin/parvolo-bridge" --control-port 0 --ws-port 0 --http-port 0 \
  >"$work/out" 2>"$work/err") &
bridge_pid=$!
control=
for _ in $(seq 1 200); do  # up to 10 s for the ready line
  control=$(sed -nE 's|^control: http://127\.0\.0\.1:([0-9]+)/$|\1|p' "$work/out")
  [ -n "$control" ] && break
  kill -0 "$bridge_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$control" ] || { echo "FAIL the unpacked bridge did not start"; cat "$work/err"; exit 1; }
base="http://127.0.0.1:$control"
check "main page from /usr/share/parvolo" "$(cat "$root/usr/share/parvolo/index.html")" "$(curl -s "$base/")"
logs="$work/state/com.parvolo.app/logs"
check "open_logs_dir" null "$(curl -s -X POST --data '{}' "$base/invoke/open_logs_dir")"
check "open_logs_dir opens the log folder" "$logs" "$(tail -1 "$work/opened.txt")"
check "says where the logs are" "parvolo-bridge: logs in $logs" "$(grep 'logs in' "$work/err")"
log="$logs/fichierlog.txt.log"
grep -qF "[parvolo][INFO] 📁 journaux: $logs" "$log" || { echo "FAIL log: where the logs are"; failures=$((failures + 1)); }
grep -qF "📦 static dir: $root/usr/share/parvolo (index:true" "$log" ||
  { echo "FAIL log: static dir line"; failures=$((failures + 1)); }
check "nothing written beside the program" "parvolo parvolo-bridge tbox-sim" "$(cd "$bin" && echo *)"
kill "$bridge_pid"
wait "$bridge_pid" || true
bridge_pid=

# --- the unpacked desktop program -----------------------------------------------------
if python3 "$here/desktop_smoke_test.py" "$bin" --installed; then
  echo "ok   desktop smoke test on the unpacked parvolo"
else
  echo "FAIL desktop smoke test on the unpacked parvolo"
  failures=$((failures + 1))
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
