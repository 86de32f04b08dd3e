; Tamsell for Windows: a per-user installer (no administrator rights), built by
; `cmake --build --preset mingw --target installer` with these definitions:
;   VERSION  the program's version (0.1.0)      STAGE  folder holding the files to install
;   OUTFILE  the installer to write
;
; Installs into %LOCALAPPDATA%\Programs\Tamsell, adds a Start-menu shortcut and registers the
; uninstaller for the current user. Options:
;   /S       silent
;   /UPDATE  the program's own update: silent; waits until no copy of Tamsell runs, replaces the
;            files and starts Tamsell again
; The user's data is never touched, neither by an install or update nor by the uninstaller:
; the saved sign-in (%APPDATA%\ru.hollowbright.tamsell\session.dpapi) and the web storage
; (%LOCALAPPDATA%\ru.hollowbright.tamsell).

Unicode true
Target amd64-unicode
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define IDENTIFIER "ru.hollowbright.tamsell"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Held by every running copy of the program (host/shell/webview2/main.cpp).
!define RUNNING_MARKER "Local\ru.hollowbright.tamsell.running"
!define SYNCHRONIZE 0x00100000

Name "Tamsell"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tamsell"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Tamsell ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tamsell"
VIAddVersionKey "CompanyName" "hollowbright"
VIAddVersionKey "FileDescription" "Установка Tamsell"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "© hollowbright"

Page instfiles
UninstPage instfiles

Var update

; Waits until no copy of the program runs. Interactive runs ask the user to quit it; silent
; runs (an update started by the program itself, which ends right after) wait as long as it takes.
!macro WAIT_FOR_PROGRAM un
Function ${un}WaitForProgram
  loop:
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MARKER}") p .r0'
    StrCmp $0 0 done
    System::Call 'kernel32::CloseHandle(p r0)'
    IfSilent 0 ask
    Sleep 250
    Goto loop
  ask:
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION \
      "Tamsell сейчас запущен. Закройте его (значок у часов → «Выйти») и нажмите OK." IDOK loop
    Abort
  done:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

Function .onInit
  SetShellVarContext current
  StrCpy $update 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $update 1
    SetSilent silent
  ${EndIf}
FunctionEnd

Section "Tamsell"
  Call WaitForProgram
  SetOutPath "$INSTDIR"
  File "${STAGE}/tamsell.exe"
  File "${STAGE}/tamsell-audio-loopback.exe"
  File "${STAGE}/WebView2Loader.dll"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}/licenses/*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Tamsell.lnk" "$INSTDIR\tamsell.exe" "" "$INSTDIR\tamsell.exe" 0 \
    SW_SHOWNORMAL "" "Личные звонки с друзьями"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tamsell"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "hollowbright"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tamsell.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $update == 1
    Exec '"$INSTDIR\tamsell.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.WaitForProgram
  Delete "$INSTDIR\tamsell.exe"
  Delete "$INSTDIR\tamsell-audio-loopback.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tamsell.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
