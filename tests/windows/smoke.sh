#!/usr/bin/env bash
# Smoke start of lumora-vpn.exe from the Windows package under Wine.
#   smoke.sh offscreen ZIP WINE_RUN
#     starts with the offscreen platform (no display): runs, writes its log with the
#     version read from its own resource, stays up; then it is ended (an offscreen window
#     has no native window to close, so the close itself is proven by the next mode).
#   smoke.sh window ZIP WINE_RUN GRAB_TOOL SCREENSHOT.png
#     the real windows platform plugin on Xvfb: paints its window (saved as a screenshot),
#     closes when asked as a window is closed (WM_CLOSE), exit code 0, no process left.
#
# It decides only about what it started: the processes of its own Wine prefix,
# on a display of its own. Another program's lumora-vpn.exe or sing-box.exe on
# the same machine (a developer's demo, another build's tests) is left alone.
set -euo pipefail
mode=$1 zip=$2 wine_run=$3
prefix="${LUMORA_WINEPREFIX:?set by ctest}"
work=$(mktemp -d /tmp/lumora-smoke.XXXXXX)
# Live processes of this prefix whose command line matches $1: every process Wine
# starts for a prefix carries it in its environment. Zombies have none.
ours() {
  local pid
  for pid in $(pgrep -u "$(id -u)" -f "$1" 2>/dev/null); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$pid"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $(ours 'lumora-vpn\.exe|sing-box\.exe'); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke ($mode): $*" >&2; [ -f "${log:-/nonexistent}" ] && sed 's/^/  log: /' "$log" >&2; exit 1; }

cmake -E chdir "$work" cmake -E tar xf "$zip"
app=$(find "$work" -name lumora-vpn.exe | head -1)
[ -n "$app" ] || fail "no lumora-vpn.exe in $zip"

user_dir="$prefix/drive_c/users/$(id -un)"
log="$user_dir/AppData/Local/LumoraVPN/logs/lumora.log"
# A first start: no log, no preferences.
"$wine_run" reg delete 'HKCU\Software\LumoraVPN' /f >/dev/null 2>&1 || true
rm -rf "$user_dir/AppData/Local/LumoraVPN" "$user_dir/AppData/Roaming/Lumora VPN"

version=$(sed -n 's/.*"version" *: *"\([^"]*\)".*/\1/p' "$(dirname "$app")/data/lumora_assets/third_party/sing-box/sing-box-version.json")
[ -n "$version" ] || fail "no sing-box-version.json in the package"

wait_for_log() { # text, seconds
  for _ in $(seq 1 $(($2 * 5))); do
    grep -qF "$1" "$log" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "no \"$1\" in $log within $2 s"
}

if [ "$mode" = offscreen ]; then
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM_PLUGIN_PATH="${LUMORA_QT_PLATFORM_PLUGINS:?}" \
    "$wine_run" "$app" >"$work/out.txt" 2>&1 &
  pid=$!
  wait_for_log "application version ${LUMORA_EXPECT_VERSION:?}" 60
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "exited early: $(cat "$work/out.txt")"
  grep -q "package version unavailable" "$work/out.txt" && fail "version resource not read"
  "$wine_run" taskkill /IM lumora-vpn.exe /F >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  echo "smoke (offscreen): started, log at $log, $(grep -c . "$log") lines, version ${LUMORA_EXPECT_VERSION}"
  exit 0
fi

grab=$4 shot=$5
# A display of its own: a number no X server holds (its lock file is absent), and
# the server must still be up a second later (one started meanwhile would refuse it).
display=""
for _ in $(seq 1 20); do
  n=$((90 + RANDOM % 400))
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  if kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
  xvfb_pid=""
done
[ -n "$display" ] || fail "no free display for Xvfb"
export DISPLAY=$display
"$wine_run" "$app" >"$work/out.txt" 2>&1 &
pid=$!
wait_for_log "application version ${LUMORA_EXPECT_VERSION:?}" 60
sleep 6 # the window paints, the globe turns
"$grab" grab "$shot" || fail "no screenshot"
# Closing the window: taskkill without /F posts WM_CLOSE to the program's windows.
"$wine_run" taskkill /IM lumora-vpn.exe >/dev/null 2>&1 || fail "taskkill could not ask the window to close"
closed_at=$(date +%s)
# The silent stop runs first (bounded at 15 s; Wine starts its tools slowly).
for _ in $(seq 1 450); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "still running 90 s after its window was closed"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after closing: $(tail -5 "$work/out.txt")"
# Processes of this prefix that have ended (zombies not yet reaped) are not left
# behind; one still ending gets a few seconds.
left() { local pid; for pid in $(ours 'lumora-vpn\.exe|sing-box\.exe'); do ps -o pid=,args= -p "$pid" || true; done; }
for _ in $(seq 1 25); do [ -z "$(left)" ] && break; sleep 0.2; done
[ -z "$(left)" ] || fail "a process was left behind: $(left)"
echo "smoke (window): painted ($shot), closed cleanly $(( $(date +%s) - closed_at )) s after the close request, nothing left"
