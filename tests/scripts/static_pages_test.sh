#!/usr/bin/env bash
# The real parvolo-bridge seen with curl: the UI bundle on the control port
# (beside /invoke/ and /api/bridge, behind the Host and Origin checks), the
# static server that serve_start starts, path safety, and the opener commands
# with a fake xdg-open. The bridge runs from a copy whose dist/ is a fake tree.
set -euo pipefail

bin_dir=${1:?usage: static_pages_test.sh BIN_DIR}
work=$(mktemp -d)
bridge_pid=
cleanup() {
  if [ -n "$bridge_pid" ]; then kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true; fi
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

# --- the fake tree ------------------------------------------------------------
mkdir -p "$work/bin/dist/assets" "$work/fakebin" "$work/state" "$work/cwd"
cp "$bin_dir/parvolo-bridge" "$work/bin/"
printf '<h1>main window</h1>' >"$work/bin/dist/index.html"
printf '<h1>timekeeping</h1>' >"$work/bin/dist/timekeeping.html"
printf 'console.log(1);' >"$work/bin/dist/assets/app.js"
printf 'TOP-SECRET-OUTSIDE' >"$work/secret.txt"
printf 'TOP-SECRET-OUTSIDE' >"$work/bin/dist/.env"
ln -s ../../secret.txt "$work/bin/dist/leak"
cat >"$work/fakebin/xdg-open" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >>"$OPENER_RECORD"
[ -e "$1" ] || case "$1" in http*) ;; *) exit 4 ;; esac
exit 0
SH
chmod +x "$work/fakebin/xdg-open"

cd "$work/cwd"
PATH="$work/fakebin:$PATH" OPENER_RECORD="$work/opened.txt" XDG_STATE_HOME="$work/state" \
  "$work/bin/parvolo-bridge" --control-port 0 --ws-port 0 --http-port 0 >"$work/out" 2>"$work/err" &
bridge_pid=$!

control=
for _ in $(seq 1 200); do  # up to 10 s for the ready line
  control=$(sed -nE 's|^control: http://127\.0\.0\.1:([0-9]+)/$|\1|p' "$work/out")
  [ -n "$control" ] && break
  kill -0 "$bridge_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$control" ] || { echo "bridge did not start"; cat "$work/err"; exit 1; }
base="http://127.0.0.1:$control"

status() { curl -s -o /dev/null -w '%{http_code}' --path-as-is "$@"; }
body() { curl -s --path-as-is "$@"; }
header() {  # header NAME CURL-ARGS...
  local name=$1; shift
  curl -s -D - -o /dev/null --path-as-is "$@" | tr -d '\r' | sed -nE "s/^$name: (.*)$/\\1/Ip" | head -1
}
invoke() { curl -s -X POST -H 'Content-Type: application/json' --data "${2:-{\}}" "$base/invoke/$1"; }

# --- the main window on the control port --------------------------------------
check "control: index" '<h1>main window</h1>' "$(body "$base/")"
check "control: timekeeping" '<h1>timekeeping</h1>' "$(body "$base/timekeeping.html")"
check "control: module script type" 'text/javascript; charset=utf-8' "$(header content-type "$base/assets/app.js")"
check "control: folder redirect" '/assets/' "$(header location "$base/assets")"
check "control: missing" 404 "$(status "$base/nothing.js")"
check "control: hidden" 400 "$(status "$base/.env")"
check "control: /api/bridge still answers" 200 "$(status "$base/api/bridge")"
check "control: commands still answer" '[]' "$(invoke get_mapping)"
check "control: foreign Host refused" 403 "$(status -H 'Host: evil.example' "$base/")"
check "control: foreign Origin refused" 403 "$(status -H 'Origin: http://evil.example' "$base/index.html")"
check "control: own Origin allowed" 200 "$(status -H "Origin: $base" "$base/index.html")"
check "control: no cross-origin headers" '' "$(header access-control-allow-origin -H "Origin: $base" "$base/")"

# --- serve_start and the static server ----------------------------------------
port=$(invoke serve_start)
case "$port" in '' | *[!0-9]*) echo "FAIL serve_start answered [$port]"; exit 1 ;; esac
check "serve_start again: same port" "$port" "$(invoke serve_start)"
static="http://127.0.0.1:$port"
check "static: health" ok "$(body "$static/api/health")"
check "static: health not cached" no-store "$(header cache-control "$static/api/health")"
check "static: index" '<h1>main window</h1>' "$(body "$static/")"
check "static: timekeeping" '<h1>timekeeping</h1>' "$(body "$static/timekeeping.html")"
check "static: redirect" 302 "$(status "$static/assets")"
check "static: folder without index" 404 "$(status "$static/assets/")"
check "static: range" 'cons' "$(body -r 0-3 "$static/assets/app.js")"
check "static: range status" 206 "$(status -r 0-3 "$static/assets/app.js")"
check "static: unsatisfiable" 416 "$(status -r 500- "$static/assets/app.js")"
check "static: HEAD length" 15 "$(curl -s -I "$static/assets/app.js" | tr -d '\r' | sed -nE 's/^content-length: //Ip')"
etag=$(header etag "$static/assets/app.js")
check "static: If-None-Match" 304 "$(status -H "If-None-Match: $etag" "$static/assets/app.js")"
check "static: echoed origin" 'http://10.0.0.9:5173' \
  "$(header access-control-allow-origin -H 'Origin: http://10.0.0.9:5173' "$static/api/health")"
check "static: preflight max age" 3600 "$(header access-control-max-age -X OPTIONS -H 'Origin: http://a.example' \
  -H 'Access-Control-Request-Method: POST' "$static/api/health")"

# --- nothing outside the folder, on either port ----------------------------------
for url in "$base" "$static"; do
  for target in /../secret.txt /%2e%2e/secret.txt /..%2fsecret.txt /%2e%2e%2fsecret.txt /..%5csecret.txt \
    /%5c..%5csecret.txt //secret.txt /%c0%ae%c0%ae/secret.txt /.%2e/secret.txt /leak /.env /%00 \
    /assets/..%2f..%2f..%2fsecret.txt; do
    out=$(curl -s --path-as-is -w ' %{http_code}' "$url$target" || true)
    code=${out##* }
    case "$code" in 400 | 404) ;; *) echo "FAIL $url$target answered $code"; failures=$((failures + 1)) ;; esac
    case "$out" in *TOP-SECRET*) echo "FAIL $url$target leaked"; failures=$((failures + 1)) ;; esac
  done
done

# --- the opener commands -----------------------------------------------------------
check "open_in_browser" null "$(invoke open_in_browser "{\"url\":\"$static/timekeeping.html\"}")"
check "opener got the address" "$static/timekeeping.html" "$(tail -1 "$work/opened.txt")"
check "open_logs_dir without the folder" \
  '{"error":"open_logs_dir failed: xdg-open exited with status 4"}' "$(invoke open_logs_dir)"
mkdir -p "$work/state/com.parvolo.app"
check "open_logs_dir" null "$(invoke open_logs_dir)"
check "opener got the folder" "$work/state/com.parvolo.app" "$(tail -1 "$work/opened.txt")"

# --- the log file beside the executable ----------------------------------------------
log="$work/bin/logs/fichierlog.txt.log"
grep -qF "[parvolo::serve][INFO] 📦 static dir: $work/bin/dist (index:true, timekeeping:true)" "$log" ||
  { echo "FAIL log: static dir line"; failures=$((failures + 1)); }
grep -qF "[parvolo::serve][INFO] ✅ http://0.0.0.0:$port (fixe)" "$log" ||
  { echo "FAIL log: fixed port line"; failures=$((failures + 1)); }
grep -qF "[parvolo][INFO] 🔗 Tentative ouverture URL: $static/timekeeping.html" "$log" ||
  { echo "FAIL log: opener line"; failures=$((failures + 1)); }

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
