; The Windows installer: the bundle into the 64-bit Common Files VST3 folder, the two tools
; and the licences into a program folder, the REAPER script kit into REAPER's Scripts folder,
; and an uninstaller registered in Apps & Features. A user's TallyhoardConfig.csv beside the
; module is never written, replaced or removed: the installer lists every file it puts in
; place, and its uninstaller removes exactly those and only the folders left empty.
;
; Built by scripts/steps/windows-installer.sh, which defines VERSION, STAGE (the files, staged),
; FILES (the generated lists of them), SIZE_KB and OUTFILE, and SIGN_UNINSTALLER when signing.
; Silent: Setup.exe /S.
;
; Setup.exe /NAMES=C:\path\names.csv installs that file as the name file too, through
; tallyhoard-names --install (which keeps the one it replaces). The file is checked with the
; same tool before anything is changed; a file the plug-in would not read stops the install.

Unicode true
Target amd64-unicode            ; a 64-bit installer: 64-bit Windows only, by construction
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyhoard"
!define BUNDLE "$COMMONFILES64\VST3\Tallyhoard.vst3"

Name "Tallyhoard ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tallyhoard"
BrandingText "Brindlecraft"
AllowSkipFiles off
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tallyhoard"
VIAddVersionKey /LANG=1033 "CompanyName" "Brindlecraft"
VIAddVersionKey /LANG=1033 "FileDescription" "Tallyhoard ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "AGPLv3"

!define MUI_DIRECTORYPAGE_TEXT_TOP "The plug-in goes into the VST3 folder that every host searches ($COMMONFILES64\VST3). Choose the folder for its two tools, its licences and its uninstaller."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "${FILES}"

; With a certificate, the uninstaller is signed before it is packed into the installer; the
; command (SIGN_UNINSTALLER, scripts/steps/sign.sh) is given its file.
!ifdef SIGN_UNINSTALLER
    !uninstfinalize '${SIGN_UNINSTALLER} "%1"'
!endif

Var NameFile        ; the file given with /NAMES=, as a full path; empty without one

Function .onInit
    SetRegView 64
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 == 1
            MessageBox MB_ICONSTOP "Tallyhoard $0 is installed, which is newer than ${VERSION}. To go back to ${VERSION}, uninstall $0 first (your TallyhoardConfig.csv stays)." /SD IDOK
            SetErrorLevel 3
            Quit
        ${EndIf}
        ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $2 != ""
            StrCpy $INSTDIR $2
        ${EndIf}
    ${EndIf}

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NAMES=" $NameFile
    ${If} ${Errors}
        StrCpy $NameFile ""
    ${Else}
        ; From the folder the installer was started in, before anything changes it.
        GetFullPathName $1 $NameFile
        ${If} $1 == ""
            MessageBox MB_ICONSTOP "The name file $NameFile was not found. Nothing was changed." /SD IDOK
            SetErrorLevel 5
            Quit
        ${EndIf}
        StrCpy $NameFile $1
        InitPluginsDir
        File "/oname=$PLUGINSDIR\tallyhoard-names.exe" "${STAGE}/tallyhoard-names.exe"
        nsExec::ExecToStack '"$PLUGINSDIR\tallyhoard-names.exe" "$NameFile"'
        Pop $1
        Pop $2
        ${If} $1 != 0
            MessageBox MB_ICONSTOP "The name file cannot be installed. $2Nothing was changed." /SD IDOK
            SetErrorLevel 5
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; Stops before anything is written when a folder cannot be written to, so that a failed
; install never leaves half a plug-in behind.
!macro RequireWritable FOLDER
    CreateDirectory "${FOLDER}"
    ClearErrors
    FileOpen $0 "${FOLDER}\.tallyhoard-install-check" w
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "Cannot write to ${FOLDER}. Make it writable (is it read-only?) and run the installer again. Nothing was changed." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}
    FileClose $0
    Delete "${FOLDER}\.tallyhoard-install-check"
!macroend

Section "Tallyhoard"
    SetRegView 64
    SetShellVarContext current          ; REAPER's resource folder is the user's own
    !insertmacro RequireWritable "${BUNDLE}\Contents\x86_64-win"
    !insertmacro RequireWritable "$INSTDIR"

    !insertmacro InstallFiles

    ${If} $NameFile != ""
        nsExec::ExecToLog '"$INSTDIR\tallyhoard-names.exe" --install "$NameFile" "${BUNDLE}"'
        Pop $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "Tallyhoard is installed, but the name file $NameFile is not (see the details)." /SD IDOK
            SetErrorLevel 6
        ${EndIf}
    ${EndIf}

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tallyhoard"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brindlecraft"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 == ""
        MessageBox MB_ICONSTOP "Tallyhoard is not installed: there is nothing to uninstall." /SD IDOK
        Abort
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext current
    !insertmacro UninstallFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
