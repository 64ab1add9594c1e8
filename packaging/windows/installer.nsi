; The Windows installer: the files of the zip, per machine into Program Files\Lumora VPN,
; a Start-menu shortcut, an Uninstall entry and an uninstaller. Built by
; packaging/windows/make-installer, which passes:
;   VERSION      1.2.3
;   FILES_NSH    the generated lists: LUMORA_INSTALL_FILES, LUMORA_WRITE_FILE_LIST
;   SIZE_KB      the installed size, for the Uninstall entry
;   OUT_FILE     where the installer goes
;   ICON         (optional) the application's .ico
; A running copy is asked to exit the normal way first (`lumora-vpn.exe --exit`: its
; silent stop takes the core, the routes and the adapter down). installed-files.txt
; lists what the installer put in the folder; an upgrade and the uninstaller remove
; exactly those files, so files an older version shipped do not stay behind.
Unicode true
; The 32-bit stub does nothing under Wine 8 and exits 0; this is a 64-bit program anyway.
Target amd64-unicode
; COMPRESSOR=off: a quick build for tests that need an installer, not a small one.
!ifdef COMPRESSOR
  !if "${COMPRESSOR}" == "off"
    SetCompress off
  !else
    SetCompressor /SOLID ${COMPRESSOR}
  !endif
!else
  SetCompressor /SOLID lzma
!endif
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include StrFunc.nsh
!include "${FILES_NSH}"

!define APP_NAME "Lumora VPN"
!define PUBLISHER "Lumora"
!define EXE "lumora-vpn.exe"
!define CORE "data\lumora_assets\third_party\sing-box\sing-box.exe"
!define FILE_LIST "installed-files.txt"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LumoraVPN"
!define SHORTCUT "${APP_NAME}.lnk"
; The Task Scheduler folder of the program's logon tasks ("start with Windows"): one
; task per user who turned it on, "\Lumora VPN\Autostart <user SID>".
!define TASK_FOLDER "Lumora VPN"
; What the program keeps per user: preferences (QSettings), logs, runtime folder.
!define PREFERENCES_KEY "Software\LumoraVPN\Lumora VPN"
!define LOGS_DIR "LumoraVPN\logs"
!define RUNTIME_DIR "Lumora VPN\runtime"

; The uninstaller is written at build time; it is signed like the rest when signing is on.
!ifdef SIGN_SCRIPT
  !uninstfinalize '"${SIGN_SCRIPT}" "%1"'
!endif

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
BrandingText "${APP_NAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Lumora"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
; The page where the user may also remove preferences and logs (/PURGE when silent).
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString StillRunning ${LANG_RUSSIAN} "Lumora VPN всё ещё работает. Закройте программу и нажмите «Повтор»."
LangString StillRunning ${LANG_ENGLISH} "Lumora VPN is still running. Close it and press Retry."
LangString PurgeSection ${LANG_RUSSIAN} "Настройки и журналы"
LangString PurgeSection ${LANG_ENGLISH} "Preferences and logs"
LangString ProgramSection ${LANG_RUSSIAN} "Программа"
LangString ProgramSection ${LANG_ENGLISH} "Program"

${StrLoc}
${UnStrLoc}

; Asks a running copy of this user to exit the normal way and waits for it (the
; program bounds the wait itself). Older builds installed by this installer all
; know `--exit`; a folder without the program has nothing to ask.
!macro STOP_RUNNING_COPY un
Function ${un}StopRunningCopy
  IfFileExists "$INSTDIR\${EXE}" 0 done
  retry:
    ExecWait '"$INSTDIR\${EXE}" --exit' $0
    ${If} $0 != 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
      Abort
    ${EndIf}
  done:
FunctionEnd
!macroend
!insertmacro STOP_RUNNING_COPY ""
!insertmacro STOP_RUNNING_COPY "un."

; A core that outlived a crashed copy keeps its tunnel up and its file in use. Only the
; core of this folder, matched by its full path (given through the environment, so that
; no path is ever written into the command), is stopped; its adapter goes with it.
!macro STOP_LEFTOVER_CORE un
Function ${un}StopLeftoverCore
  IfFileExists "$INSTDIR\${CORE}" 0 done
  System::Call 'Kernel32::SetEnvironmentVariable(t "LUMORA_CORE_PATH", t "$INSTDIR\${CORE}") i'
  nsExec::Exec '"$SYSDIR\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -Command "Get-Process -Name sing-box -ErrorAction SilentlyContinue | Where-Object { $$_.Path -eq $$env:LUMORA_CORE_PATH } | Stop-Process -Force"'
  Pop $0
  done:
FunctionEnd
!macroend
!insertmacro STOP_LEFTOVER_CORE ""
!insertmacro STOP_LEFTOVER_CORE "un."

; Removes the files that installed-files.txt names, then the folders they leave empty.
; A line that could leave the folder (absolute, a drive, "..") is skipped.
!macro REMOVE_LISTED_FILES un StrLocFn
Function ${un}RemoveListedFiles
  ClearErrors
  FileOpen $1 "$INSTDIR\${FILE_LIST}" r
  IfErrors done
  loop:
    ClearErrors
    FileRead $1 $2
    IfErrors close
    ${TrimNewLines} "$2" $2
    StrCmp $2 "" loop
    StrCpy $3 $2 1
    StrCmp $3 "\" loop
    ${${StrLocFn}} $3 $2 ":" ">"
    StrCmp $3 "" 0 loop
    ${${StrLocFn}} $3 $2 ".." ">"
    StrCmp $3 "" 0 loop
    Delete "$INSTDIR\$2"
    ${GetParent} "$INSTDIR\$2" $3
    parents:
      StrCmp $3 "$INSTDIR" loop
      StrLen $4 "$INSTDIR"
      StrLen $5 $3
      IntCmp $5 $4 loop loop
      RMDir $3
      ${GetParent} $3 $3
      Goto parents
  close:
    FileClose $1
  done:
FunctionEnd
!macroend
!include TextFunc.nsh
!insertmacro REMOVE_LISTED_FILES "" "StrLoc"
!insertmacro REMOVE_LISTED_FILES "un." "UnStrLoc"

; Every user's logon task in the program's folder, each removed by its full name through
; schtasks. The task store keeps one file per task under System32\Tasks (Wine too).
Function un.RemoveLogonTasks
  FindFirst $1 $2 "$SYSDIR\Tasks\${TASK_FOLDER}\*"
  loop:
    StrCmp $2 "" done
    StrCmp $2 "." next
    StrCmp $2 ".." next
    nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "\${TASK_FOLDER}\$2" /F'
    Pop $0
  next:
    FindNext $1 $2
    Goto loop
  done:
  FindClose $1
  ; Wine leaves the emptied folder behind; Windows keeps the folder in its own store.
  RMDir "$SYSDIR\Tasks\${TASK_FOLDER}"
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Lumora VPN needs 64-bit Windows." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
  SetRegView 64
  ; An upgrade goes where the installed version is.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Lumora VPN" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetRegView 64
  Call StopRunningCopy
  Call StopLeftoverCore
  ; What the installed version shipped goes first, the new files follow.
  Call RemoveListedFiles
  !insertmacro LUMORA_INSTALL_FILES
  SetOutPath "$INSTDIR"
  FileOpen $1 "$INSTDIR\${FILE_LIST}" w
  !insertmacro LUMORA_WRITE_FILE_LIST $1
  FileClose $1
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; All users' Start menu (Wine puts it in the user's menu instead).
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.$(ProgramSection)" SecUninstall
  SectionIn RO
  SetShellVarContext all
  SetRegView 64
  Call un.StopRunningCopy
  Call un.StopLeftoverCore
  Call un.RemoveLogonTasks
  Call un.RemoveListedFiles
  Delete "$INSTDIR\${FILE_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: whatever else someone put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(PurgeSection)" SecPurge
  ; The user's own data, in the profile of the user who uninstalls.
  SetShellVarContext current
  DeleteRegKey HKCU "${PREFERENCES_KEY}"
  ; The parent key holds the device identifier, which stays: the service knows this
  ; device by it. /ifempty looks at subkeys only, hence the look at its values.
  EnumRegValue $0 HKCU "Software\LumoraVPN" 0
  ${If} $0 == ""
    DeleteRegKey /ifempty HKCU "Software\LumoraVPN"
  ${EndIf}
  RMDir /r "$LOCALAPPDATA\${LOGS_DIR}"
  RMDir "$LOCALAPPDATA\LumoraVPN"
  RMDir /r "$APPDATA\${RUNTIME_DIR}"
  RMDir "$APPDATA\Lumora VPN"
SectionEnd

; After the sections: it selects one by its index.
Function un.onInit
  SetRegView 64
  ; /PURGE: also the preferences and logs, without the page.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    SectionGetFlags ${SecPurge} $1
    IntOp $1 $1 | ${SF_SELECTED}
    SectionSetFlags ${SecPurge} $1
  ${EndIf}
FunctionEnd
