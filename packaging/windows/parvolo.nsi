; The Windows setup of Parvolo: parvolo.exe, parvolo-bridge.exe and the pages
; in Program Files, a Start-menu entry, an uninstaller in Apps & features and,
; if the user agrees, firewall rules that let other computers reach the bus and
; the pages. Built by `make package-windows` (cmake/windows_package.cmake):
;   makensis -DVERSION=x.y.z -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DOUTFILE=<setup.exe> parvolo.nsi
; Silent: setup.exe /S installs without firewall rules, /S /LAN with them;
; uninstall.exe /S removes everything but the user's logs and state
; (%LOCALAPPDATA%\com.parvolo.app).

Unicode true
; A 64-bit installer: the programs are 64-bit, and it writes the 64-bit views
; of Program Files and the registry without redirection.
Target amd64-unicode

!macro REQUIRE name
  !ifndef ${name}
    !error "makensis -D${name}=... is missing"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE BUILD_DIR
!insertmacro REQUIRE SOURCE_DIR
!insertmacro REQUIRE OUTFILE

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Parvolo"
; parvolo.exe's hidden window (src/desktop_windows/tray_window.hpp).
!define TRAY_WINDOW_CLASS "com.parvolo.app.tray"
!define RULE_NAME "Parvolo"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

Name "Parvolo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Parvolo"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${SOURCE_DIR}/icons/icon.ico"
!define MUI_UNICON "${SOURCE_DIR}/icons/icon.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default; the others follow the user's display language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Dutch"

LangString LanQuestion ${LANG_ENGLISH} "May other computers on the network reach Parvolo?$\r$\n$\r$\nAnswer Yes if Equipe or the scoreboards run on another computer: Windows Firewall will then let them reach the bus (port 21000) and the pages (port 8080).$\r$\n$\r$\nAnswer No if everything runs on this computer."
LangString LanQuestion ${LANG_FRENCH} "D'autres ordinateurs du réseau peuvent-ils joindre Parvolo ?$\r$\n$\r$\nRépondez Oui si Equipe ou les tableaux d'affichage tournent sur un autre ordinateur : le pare-feu Windows les laissera joindre le bus (port 21000) et les pages (port 8080).$\r$\n$\r$\nRépondez Non si tout tourne sur cet ordinateur."
LangString LanQuestion ${LANG_DUTCH} "Mogen andere computers in het netwerk Parvolo bereiken?$\r$\n$\r$\nAntwoord Ja als Equipe of de scoreborden op een andere computer draaien: de Windows Firewall laat ze dan de bus (poort 21000) en de pagina's (poort 8080) bereiken.$\r$\n$\r$\nAntwoord Nee als alles op deze computer draait."

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Parvolo"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Parvolo setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Parvolo"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Parvolo"

; A running parvolo.exe holds its files: ask it to quit as its menu's Quit
; does, and give it time to shut down in order.
!macro CLOSE_RUNNING un
  Function ${un}CloseRunning
    StrCpy $1 0
    ${Do}
      FindWindow $0 "${TRAY_WINDOW_CLASS}"
      ${If} $0 == 0
        ${Break}
      ${EndIf}
      ${If} $1 == 0
        DetailPrint "Closing the running Parvolo"
      ${EndIf}
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      Sleep 200
      IntOp $1 $1 + 1
    ${LoopUntil} $1 >= 50
  FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Rules by one name for both programs, so that one command removes them.
!macro DELETE_FIREWALL_RULES
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_NAME}"'
  Pop $0
!macroend

Function FirewallRules
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LAN" $R1
  ${IfNot} ${Errors}
    StrCpy $R2 "yes"
  ${ElseIf} ${Silent}
    StrCpy $R2 "no"
  ${Else}
    MessageBox MB_YESNO|MB_ICONQUESTION "$(LanQuestion)" /SD IDNO IDYES lan_yes
    StrCpy $R2 "no"
    Goto lan_done
    lan_yes:
    StrCpy $R2 "yes"
    lan_done:
  ${EndIf}
  ; A new answer replaces the rules of an earlier install.
  !insertmacro DELETE_FIREWALL_RULES
  ${If} $R2 == "yes"
    ${ForEach} $R3 1 2 + 1
      ${If} $R3 == 1
        StrCpy $R4 "$INSTDIR\parvolo.exe"
      ${Else}
        StrCpy $R4 "$INSTDIR\parvolo-bridge.exe"
      ${EndIf}
      nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_NAME}" dir=in action=allow program="$R4" enable=yes'
      Pop $0
      ${If} $0 != 0
        DetailPrint "Firewall rule for $R4 not added (netsh: $0)"
      ${EndIf}
    ${Next}
  ${EndIf}
FunctionEnd

Section "Parvolo"
  SetShellVarContext all
  Call CloseRunning

  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}/parvolo.exe"
  File "${BUILD_DIR}/parvolo-bridge.exe"
  ; The bundle's file names change with each build: no stale ones.
  RMDir /r "$INSTDIR\dist"
  SetOutPath "$INSTDIR\dist"
  File /r "${BUILD_DIR}/dist/*.*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Parvolo.lnk" "$INSTDIR\parvolo.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Parvolo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Parvolo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\parvolo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call FirewallRules
SectionEnd

; The user's logs and state in %LOCALAPPDATA%\com.parvolo.app stay.
Section "Uninstall"
  SetShellVarContext all
  Call un.CloseRunning

  Delete "$INSTDIR\parvolo.exe"
  Delete "$INSTDIR\parvolo-bridge.exe"
  RMDir /r "$INSTDIR\dist"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Parvolo.lnk"
  !insertmacro DELETE_FIREWALL_RULES
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
