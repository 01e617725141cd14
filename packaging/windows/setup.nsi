; The setup program of Kivo Regnskab for Windows, built by
; scripts/windows/build.sh with makensis:
;   makensis -DKIVO_VERSION=2.3.0 -DKIVO_BUILD=<build-win> setup.nsi
;
; It installs for the user alone, without administrator rights: the program
; in the user's own programs folder (%LOCALAPPDATA%\Programs\Kivo Regnskab),
; an entry "Kivo Regnskab" in the Start menu, and an uninstaller that the
; list of installed programs offers. The uninstaller removes what the setup
; put there and nothing else: the data folder (Documents\Kivo Regnskab)
; with the years, backups and receipts stays, and so does the app window's
; profile in %LOCALAPPDATA%\Kivo Regnskab (it may hold unsaved work).
;
; /S installs (and uninstalls) without asking.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef KIVO_VERSION
  !error "KIVO_VERSION is not defined"
!endif
!ifndef KIVO_BUILD
  !error "KIVO_BUILD is not defined"
!endif

!define PRODUCT "Kivo Regnskab"
!define EXE "kivo-regnskab.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KivoRegnskab"

Name "${PRODUCT}"
OutFile "${KIVO_BUILD}\${PRODUCT} Setup.exe"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${KIVO_VERSION}"

VIProductVersion "${KIVO_VERSION}.0"
VIAddVersionKey /LANG=1030 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1030 "FileDescription" "Installation af ${PRODUCT}"
VIAddVersionKey /LANG=1030 "FileVersion" "${KIVO_VERSION}"
VIAddVersionKey /LANG=1030 "ProductVersion" "${KIVO_VERSION}"
VIAddVersionKey /LANG=1030 "LegalCopyright" ""

!include "MUI2.nsh"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Danish"

Function .onInit
  ; The user's own Start menu and programs, never all users'.
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Kivo Regnskab" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; A running program holds its file: a new version waits for it to be
  ; closed rather than leave half an installation.
  retry:
  ClearErrors
  IfFileExists "$INSTDIR\${EXE}" 0 +2
    Delete "$INSTDIR\${EXE}"
  IfErrors 0 copy
    IfSilent 0 +2
      Abort
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} kører. Luk programmets vindue, vent et øjeblik, og vælg Prøv igen." IDRETRY retry
    Abort
  copy:
  File "${KIVO_BUILD}\${EXE}"

  WriteUninstaller "$INSTDIR\Afinstaller.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; The entry in the list of installed programs, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${KIVO_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Afinstaller.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Afinstaller.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; Only what the setup made. The data folder is never touched.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\Afinstaller.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
