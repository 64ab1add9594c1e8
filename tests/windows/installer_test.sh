#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: a fresh install, an
# upgrade from an older version while that version runs, an uninstall that keeps the
# user's data, and one with /PURGE. After each step the exact files of the program
# folder and the Uninstall entry (as `reg export` writes it) are compared with what
# is expected, and the time of each step is printed.
#   installer_test.sh SETUP_EXE ZIP WINE_RUN MAKE_INSTALLER
# The older version is made from the zip's files plus files the new one no longer
# ships, with a lower version number.
set -euo pipefail
setup=$(realpath "$1") zip=$(realpath "$2") wine_run=$3 make_installer=$4
prefix="${LUMORA_WINEPREFIX:?set by ctest}"
export LUMORA_WINEPREFIX="$prefix" WINEPREFIX="$prefix"
work=$(mktemp -d /tmp/lumora-installer.XXXXXX)
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # Only this test's prefix: its own wineserver and the processes in it.
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installer test: $*" >&2; exit 1; }
step() { echo "installer test: $*"; }

c="$prefix/drive_c"
program_dir="$c/Program Files/Lumora VPN"
user_dir="$c/users/$(id -un)"
log="$user_dir/AppData/Local/LumoraVPN/logs/lumora.log"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LumoraVPN'
prefs_key='HKCU\Software\LumoraVPN\Lumora VPN'
# Where Wine 8 keeps registered tasks; "start with Windows" registers one per user in this folder.
task_dir="$c/windows/system32/tasks/Lumora VPN"

"$wine_run" cmd /c exit 0 # the prefix exists
# A clean machine: nothing of an earlier run of this test.
"$wine_run" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
"$wine_run" reg delete 'HKCU\Software\LumoraVPN' /f >/dev/null 2>&1 || true
rm -rf "$program_dir" "$user_dir/AppData/Local/LumoraVPN" "$user_dir/AppData/Roaming/Lumora VPN" "$task_dir"
find "$c" -name 'Lumora VPN.lnk' -delete

# The Windows processes of this prefix (this test's only).
prefix_processes() {
  local p
  for p in $(pgrep -f '\.exe' || true); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
      echo "  $p $(tr '\0' ' ' < "/proc/$p/cmdline")"
  done
}
# Waits, bounded, until the prefix's last program has ended.
settle() {
  timeout 60 wineserver -w || fail "programs of the prefix still running after 60 s:
$(prefix_processes)"
}
now_ms() { date +%s%3N; }
timed() { # label, command...
  local label=$1 start status=0
  shift
  start=$(now_ms)
  "$@" || status=$?
  # The uninstaller copies itself away and returns at once; the prefix's last process ends with it.
  settle
  echo "installer test: $label took $(($(now_ms) - start)) ms (exit code $status)"
  return $status
}

# --- The packages: the new one from the zip, the old one from the same files plus extra ones.
(cd "$work" && cmake -E tar xf "$zip")
new_dir=$(find "$work" -maxdepth 1 -name 'LumoraVPN-*-win64' | head -1)
new_version=$(basename "$new_dir" | sed 's/^LumoraVPN-\(.*\)-win64$/\1/')
old_dir="$work/LumoraVPN-0.9.0-win64"
cp -a "$new_dir" "$old_dir"
echo "an older version's notes" > "$old_dir/old-notes.txt"
mkdir -p "$old_dir/retired"
echo "a plugin the new version dropped" > "$old_dir/retired/old-plugin.dll"
(cd "$work" && cmake -E tar cf LumoraVPN-0.9.0-win64.zip --format=zip LumoraVPN-0.9.0-win64)
old_setup=$(LUMORA_NSIS_COMPRESSOR=off "$make_installer" "$work/LumoraVPN-0.9.0-win64.zip" "$work/old" 2>/dev/null | tail -1)
[ -f "$old_setup" ] || fail "no older installer was made"

files_of() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
expect_files() { # package folder
  local want got
  want=$( (files_of "$1"; printf '%s\n' installed-files.txt uninstall.exe) | LC_ALL=C sort)
  got=$(files_of "$program_dir")
  [ "$want" = "$got" ] || fail "program files differ from the package:
$(diff <(echo "$want") <(echo "$got") | sed 's/^/  /')"
  # The list the uninstaller goes by names exactly the package's files.
  [ "$(tr -d '\r' < "$program_dir/installed-files.txt" | LC_ALL=C sort)" = "$(files_of "$1" | tr / '\\')" ] ||
    fail "installed-files.txt does not list the package's files"
  # No empty folders of an older version stay either.
  local empty
  empty=$(find "$program_dir" -mindepth 1 -type d -empty)
  [ -z "$empty" ] || fail "empty folders left: $empty"
}
export_key() { # key -> its export as UTF-8, without line ends of Windows
  rm -f "$c/lumora-export.reg"
  "$wine_run" reg export "$1" 'C:\lumora-export.reg' /y >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$c/lumora-export.reg" | tr -d '\r' | sed '/^$/d'
}
expect_uninstall_entry() { # package folder, version
  local size want got
  size=$(( ($(du -sb "$1" | cut -f1) + 1023) / 1024 ))
  want=$(cat <<EOF
Windows Registry Editor Version 5.00
[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumoraVPN]
"DisplayIcon"="C:\\\\Program Files\\\\Lumora VPN\\\\lumora-vpn.exe,0"
"DisplayName"="Lumora VPN"
"DisplayVersion"="$2"
"EstimatedSize"=dword:$(printf '%08x' "$size")
"InstallLocation"="C:\\\\Program Files\\\\Lumora VPN"
"NoModify"=dword:00000001
"NoRepair"=dword:00000001
"Publisher"="Lumora"
"QuietUninstallString"="\\"C:\\\\Program Files\\\\Lumora VPN\\\\uninstall.exe\\" /S"
"UninstallString"="\\"C:\\\\Program Files\\\\Lumora VPN\\\\uninstall.exe\\""
EOF
)
  got=$(export_key "$uninstall_key") || fail "no Uninstall entry"
  [ "$want" = "$got" ] || fail "the Uninstall entry differs:
$(diff <(echo "$want") <(echo "$got") | sed 's/^/  /')"
}
# The script asks for the all-users Start menu; Wine 8 puts that in ProgramData.
shortcuts() { find "$c" -name 'Lumora VPN.lnk' -printf '%P\n' | LC_ALL=C sort; }
expect_shortcut() {
  [ "$(shortcuts)" = "ProgramData/Microsoft/Windows/Start Menu/Programs/Lumora VPN.lnk" ] ||
    fail "shortcuts: $(shortcuts)"
}
expect_gone() {
  [ ! -e "$program_dir" ] || fail "left in the program folder: $(files_of "$program_dir")"
  ! export_key "$uninstall_key" >/dev/null || fail "the Uninstall entry is still there"
  [ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
  [ ! -e "$task_dir" ] || fail "logon tasks are still registered: $(ls "$task_dir")"
}
wait_for_log() { # text, seconds
  for _ in $(seq 1 $(($2 * 5))); do
    grep -qF "$1" "$log" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "no \"$1\" in $log within $2 s"
}
start_installed_app() {
  rm -f "$log"
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM_PLUGIN_PATH="${LUMORA_QT_PLATFORM_PLUGINS:?}" \
    "$wine_run" 'C:\Program Files\Lumora VPN\lumora-vpn.exe' >"$work/app.txt" 2>&1 &
  app_pid=$!
  wait_for_log "application version" 60
}
expect_app_ended() {
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$app_pid" 2>/dev/null && fail "the running copy did not end"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the running copy ended with $status"
  grep -qF "exit requested by another start (--exit)" "$log" || fail "the running copy was not asked to exit"
}
register_task() { # the task's name in the program's folder
  # A task in the program's folder, as "start with Windows" registers it.
  cat > "$c/lumora-task.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>
  <Actions Context="Author"><Exec><Command>"C:\Program Files\Lumora VPN\lumora-vpn.exe"</Command><Arguments>--autostart</Arguments></Exec></Actions>
</Task>
EOF
  iconv -f UTF-8 -t UTF-16 "$c/lumora-task.xml" > "$c/lumora-task16.xml"
  "$wine_run" schtasks /Create /XML 'C:\lumora-task16.xml' /TN "\\Lumora VPN\\$1" /F >/dev/null 2>&1 ||
    fail "schtasks could not register the task"
  [ -f "$task_dir/$1" ] || fail "no task file at $task_dir/$1"
}

# --- 1. A fresh install.
timed "install" "$wine_run" "$setup" /S || fail "the installer failed"
expect_files "$new_dir"
expect_uninstall_entry "$new_dir" "$new_version"
expect_shortcut
step "install: $(files_of "$program_dir" | wc -l) files, the Uninstall entry and the shortcut as expected"

# --- The one-copy lock after a real kill: the next start runs (the lock in %TEMP% stays
# behind, and Wine soon hands its process id out again), a start after it defers and says so.
start_installed_app
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
# A tool the killed copy had started may be left waiting for ever on a pipe of the dead
# copy (seen with reg.exe under Wine 8): this prefix and all in it are the test's own.
wineserver -k 2>/dev/null || true
settle
[ -n "$(find "$user_dir" -name "LumoraVPN-*.lock")" ] || fail "the killed copy left no lock (nothing to show)"
start_installed_app
WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM_PLUGIN_PATH="${LUMORA_QT_PLATFORM_PLUGINS:?}" \
  "$wine_run" 'C:\Program Files\Lumora VPN\lumora-vpn.exe' >"$work/second.txt" 2>&1 || fail "the second start failed"
grep -qF "Lumora VPN is already running: its window was brought to the front" "$work/second.txt" ||
  fail "the second start did not say why it left: $(cat "$work/second.txt")"
kill -0 "$app_pid" 2>/dev/null || fail "the start after the kill did not stay"
wait_for_log "second start: window brought to the front" 20
"$wine_run" 'C:\Program Files\Lumora VPN\lumora-vpn.exe' --exit >/dev/null 2>&1 || fail "--exit failed"
expect_app_ended
how="Qt found the owner gone"
grep -qF "single copy: took over the lock" "$log" && how="its owner did not answer: taken over"
step "a killed copy's lock did not block the next start ($how); the start after it deferred and said so"
timed "uninstall" "$wine_run" "$program_dir/uninstall.exe" /S || fail "the uninstaller failed"
expect_gone

# --- 2. The older version, running, then the upgrade over it.
timed "install of the older version" "$wine_run" "$old_setup" /S || fail "the older installer failed"
expect_files "$old_dir"
expect_uninstall_entry "$old_dir" 0.9.0
start_installed_app
timed "upgrade while the older version runs" "$wine_run" "$setup" /S || fail "the upgrade failed"
expect_app_ended
expect_files "$new_dir"
expect_uninstall_entry "$new_dir" "$new_version"
expect_shortcut
step "upgrade: the running copy exited the normal way, the older version's own files are gone"

# --- 3. Uninstall while the program runs: the user's data stays.
# A key the program knows: it drops the others at its next save.
"$wine_run" reg add "$prefs_key" /v selectedServerCode /d nl-1 /f >/dev/null
# This user's task and another user's who turned "start with Windows" on too.
register_task "Autostart S-1-5-21-1004336348-1177238915-682003330-1001"
register_task "Autostart S-1-5-21-1004336348-1177238915-682003330-1002"
start_installed_app
timed "uninstall while the program runs" "$wine_run" "$program_dir/uninstall.exe" /S || fail "the uninstaller failed"
expect_app_ended
expect_gone
export_key "$prefs_key" | grep -q '"selectedServerCode"="nl-1"' || fail "the preferences were removed without /PURGE"
[ -s "$log" ] || fail "the log was removed without /PURGE"
step "uninstall: program, entry, shortcut and both users' logon tasks gone; preferences and logs kept"

# --- 4. /PURGE removes the preferences and logs as well (the device identifier the program stored stays).
device=$(export_key 'HKCU\Software\LumoraVPN' | grep '^"DeviceId"=') || fail "the program stored no device identifier"
timed "install again" "$wine_run" "$setup" /S || fail "the installer failed"
timed "uninstall /PURGE" "$wine_run" "$program_dir/uninstall.exe" /S /PURGE || fail "the uninstaller failed"
expect_gone
! export_key "$prefs_key" >/dev/null || fail "the preferences are still there after /PURGE"
[ ! -e "$user_dir/AppData/Local/LumoraVPN" ] || fail "the logs are still there after /PURGE"
export_key 'HKCU\Software\LumoraVPN' | grep -qxF "$device" || fail "/PURGE removed the device identifier"
step "uninstall /PURGE: preferences and logs gone, the device identifier kept"
