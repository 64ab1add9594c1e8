#!/bin/sh
# with_xvfb.sh COMMAND...: runs COMMAND with a display of its own (Xvfb), for
# Windows tests that need real top-level windows under Wine; the display ends with it.
# Wine's desktop binds to the display of the first program of a prefix, so the
# caller gives a prefix of its own (LUMORA_WINEPREFIX), whose Wine is gone
# before the display goes.
set -u
for _ in 1 2 3 4 5; do
  n=$((300 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 600))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
finish() {
  [ -n "${LUMORA_WINEPREFIX:-}" ] && WINEPREFIX="$LUMORA_WINEPREFIX" timeout 30 wineserver -w 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap finish EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$n" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$n" LUMORA_EXPECT_WINDOWS_DISPLAY=1 "$@"
