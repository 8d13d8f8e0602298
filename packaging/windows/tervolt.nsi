; SPDX-License-Identifier: GPL-2.0-or-later
; The Windows installer, built by scripts/build-windows.sh with makensis:
; the two programs, the licence, the README and tervolt-cli's PowerShell
; completion into a program folder, a
; Start-menu entry, an uninstaller, and, if chosen, .hex files opened with
; the window. Called with -DVERSION=, -DSTAGE= (the folder with the files)
; -DICON= (the program's icon) and -DOUTFILE=.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "Tervolt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tervolt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "Software\${PRODUCT}" "InstallDir"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Tervolt (required)" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\tervolt.exe"
    File "${STAGE}\tervolt-cli.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\README.txt"
    File "${STAGE}\tervolt-cli-completion.ps1"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The window keeps tervolt.ini in the folder it starts in: the Start-menu
    ; entry starts it in the user's documents, which can be written.
    SetOutPath "$DOCUMENTS"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tervolt.exe" "" "$INSTDIR\tervolt.exe" 0
    WriteRegStr HKLM "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tervolt.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Open .hex files with Tervolt" SecAssociation
    WriteRegStr HKLM "Software\Classes\.hex" "" "Tervolt.HexFile"
    WriteRegStr HKLM "Software\Classes\Tervolt.HexFile" "" "Intel HEX file"
    WriteRegStr HKLM "Software\Classes\Tervolt.HexFile\DefaultIcon" "" "$INSTDIR\tervolt.exe,0"
    WriteRegStr HKLM "Software\Classes\Tervolt.HexFile\shell\open\command" "" '"$INSTDIR\tervolt.exe" "%1"'
    WriteRegStr HKLM "Software\${PRODUCT}" "Association" "1"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    ReadRegStr $0 HKLM "Software\${PRODUCT}" "Association"
    StrCmp $0 "1" 0 +3
    DeleteRegKey HKLM "Software\Classes\Tervolt.HexFile"
    DeleteRegValue HKLM "Software\Classes\.hex" ""
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\tervolt.exe"
    Delete "$INSTDIR\tervolt-cli.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\tervolt-cli-completion.ps1"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\${PRODUCT}"
SectionEnd
