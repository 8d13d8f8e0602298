; SPDX-License-Identifier: GPL-2.0-or-later
; The Windows installer, built by scripts/build-windows.sh with makensis:
; the two programs, the licence, the README and tervolt-cli's PowerShell
; completion into a program folder, a Start-menu entry, an uninstaller, and,
; if chosen, .hex files opened with the window. Called with -DVERSION=,
; -DFILEVERSION= (four numbers), -DSTAGE= (the folder with the files),
; -DICON= (the program's icon) and -DOUTFILE=.
;
; It installs for every user of the machine (Program Files, an administrator
; being asked) or, without administrator rights, for the user alone (the
; user's own programs folder, menu and uninstaller). Silently: /S, with
; /AllUsers or /CurrentUser, and /ASSOCIATE to open .hex files with Tervolt;
; /D=FOLDER, last, chooses the folder.

; 64-bit, as tervolt.exe is: it runs wherever the programs do.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Tervolt"
!define SETTINGS_KEY "Software\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PROG_ID "Tervolt.HexFile"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"

VIProductVersion "${FILEVERSION}"
VIFileVersion "${FILEVERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-2.0-or-later"

; An administrator is asked to confirm; anyone else installs for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallDir"
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_SMALLDESC
; The GPL asks nothing of someone who only uses the program: it is shown to
; be read, not to be agreed to.
!define MUI_LICENSEPAGE_TEXT_TOP "Tervolt is free software, under the GNU General Public License:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use Tervolt; it sets the terms for copying and passing it on. Press Next to go on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The mode the uninstaller is written for, on its command line.
Var ModeSwitch

Section "Tervolt (required)" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\tervolt.exe"
    File "${STAGE}\tervolt-cli.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\README.txt"
    File "${STAGE}\tervolt-cli-completion.ps1"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${If} $MultiUser.InstallMode == "AllUsers"
        StrCpy $ModeSwitch "/AllUsers"
    ${Else}
        StrCpy $ModeSwitch "/CurrentUser"
    ${EndIf}
    ; The window keeps tervolt.ini in the folder it starts in: the entry
    ; starts it in the user's documents, which can be written, and tells it
    ; to go there, so that every user of a machine-wide entry gets their own.
    SetShellVarContext current
    SetOutPath "$DOCUMENTS"
    ${If} $MultiUser.InstallMode == "AllUsers"
        SetShellVarContext all
    ${EndIf}
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tervolt.exe" "--settings-in-documents" \
        "$INSTDIR\tervolt.exe" 0
    WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tervolt.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Open .hex files with Tervolt" SecAssociation
    WriteRegStr SHCTX "Software\Classes\.hex" "" "${PROG_ID}"
    WriteRegStr SHCTX "Software\Classes\.hex\OpenWithProgids" "${PROG_ID}" ""
    WriteRegStr SHCTX "Software\Classes\${PROG_ID}" "" "Intel HEX file"
    WriteRegStr SHCTX "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\tervolt.exe,0"
    ; Explorer starts the program in the file's folder: the switch has it
    ; keep its settings where the Start-menu entry does.
    WriteRegStr SHCTX "Software\Classes\${PROG_ID}\shell\open\command" "" \
        '"$INSTDIR\tervolt.exe" --settings-in-documents "%1"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} \
        "The window (tervolt.exe), the command line (tervolt-cli.exe) with its PowerShell completion, the README and the licence, a Start-menu entry and an uninstaller."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAssociation} \
        "Double-clicking a .hex file opens it in the Tervolt window, ready to be written."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro MULTIUSER_INIT
    ; A silent install chooses the association on its command line.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ASSOCIATE" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecAssociation}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Uninstall"
    ; The association is taken back only where .hex still leads to Tervolt:
    ; a program that took it since keeps it.
    ReadRegStr $0 SHCTX "Software\Classes\.hex" ""
    ${If} $0 == "${PROG_ID}"
        DeleteRegValue SHCTX "Software\Classes\.hex" ""
    ${EndIf}
    DeleteRegValue SHCTX "Software\Classes\.hex\OpenWithProgids" "${PROG_ID}"
    DeleteRegKey /ifempty SHCTX "Software\Classes\.hex\OpenWithProgids"
    DeleteRegKey /ifempty SHCTX "Software\Classes\.hex"
    DeleteRegKey SHCTX "Software\Classes\${PROG_ID}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\tervolt.exe"
    Delete "$INSTDIR\tervolt-cli.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\tervolt-cli-completion.ps1"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "${SETTINGS_KEY}"
SectionEnd
