; The Windows installer: the bundle into the 64-bit Common Files VST3 folder, the two tools
; and the licences into a program folder, the REAPER script kit into REAPER's Scripts folder,
; and an uninstaller registered in Apps & Features. A user's TallyhoardConfig.csv beside the
; module is never written, replaced or removed: the installer lists every file it puts in
; place, and its uninstaller removes exactly those and only the folders left empty.
;
; Built by scripts/lib/windows-installer.sh, which defines VERSION, STAGE (the files, staged),
; FILES (the generated lists of them), SIZE_KB and OUTFILE. Silent: Setup.exe /S.
;
; Setup.exe /NAMES=C:\path\names.csv installs that file as the name file too, through
; tallyhoard-names --install (which keeps the one it replaces, and changes nothing when the
; file is installed already). The file is checked with the same tool before anything is
; changed; a file the plug-in would not read, or a command line that mentions NAMES in a form
; the installer cannot read, stops the install with status 5.
;
; Exit statuses: 0 installed; 2 cancelled; 3 a newer version is installed; 4 a folder cannot
; be written; 5 the name file was refused; 6 installed, but the name file was not changed (or
; its change stopped part-way: the message says where the names are); 7 the installer's own
; tallyhoard-names did not run. Every status but 0 and 6 means nothing was changed.

Unicode true
Target amd64-unicode            ; a 64-bit installer: 64-bit Windows only, by construction
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"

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

Var NameFile        ; the file given with /NAMES=, as a full path; empty without one
Var NameFolder      ; where the plug-in reads its name file, by tallyhoard-names --where

; Stops the installer before it changes anything, with a message and an exit status.
!macro Refuse STATUS MESSAGE
    MessageBox MB_ICONSTOP "${MESSAGE}" /SD IDOK
    SetErrorLevel ${STATUS}
    Quit
!macroend

; The next argument of the command line $R0 from position $R1, read as Windows programs read
; theirs as far as a path needs it: spaces and tabs separate arguments, except between double
; quotes, which are dropped. Answers it in $R3, with $R4 "1" when there was one, and moves $R1
; past it.
Function NextArgument
    StrLen $R2 $R0
    StrCpy $R3 ""
    StrCpy $R4 ""
    StrCpy $R5 0                ; 1 between quotes
    ${DoWhile} $R1 < $R2
        StrCpy $R6 $R0 1 $R1
        ${If} $R6 != " "
        ${AndIf} $R6 != "$\t"
            ${Break}
        ${EndIf}
        IntOp $R1 $R1 + 1
    ${Loop}
    ${DoWhile} $R1 < $R2
        StrCpy $R6 $R0 1 $R1
        ${If} $R6 == '"'
            IntOp $R5 1 - $R5
            StrCpy $R4 1
        ${ElseIf} $R5 == 0
        ${AndIf} $R6 == " "
            ${Break}
        ${ElseIf} $R5 == 0
        ${AndIf} $R6 == "$\t"
            ${Break}
        ${Else}
            StrCpy $R3 "$R3$R6"
            StrCpy $R4 1
        ${EndIf}
        IntOp $R1 $R1 + 1
    ${Loop}
FunctionEnd

; $NameFile: the file named by /NAMES= on the command line, in each form a path is written in
; (cmd, PowerShell and shortcuts quote the whole switch when the path has spaces):
;     /NAMES=C:\Names\studio.csv   "/NAMES=C:\Jo Smith\studio.csv"   /NAMES="C:\Jo Smith\studio.csv"
; Any other mention of NAMES (no "=", another prefix, twice, an empty or unquoted path with
; spaces) stops the installer with status 5: a scripted install that meant to pass names
; never ends with 0 without them. NSIS's own /D= comes last and is not read here.
Function ReadNamesOption
    StrCpy $NameFile ""
    StrCpy $R7 ""               ; "1" once /NAMES= was read
    ${GetParameters} $R0
    StrCpy $R1 0
    ${Do}
        Call NextArgument
        StrCpy $R6 $R3 3
        ${If} $R4 == ""
        ${OrIf} $R6 == "/D="
            ${Break}
        ${EndIf}

        StrCpy $R6 $R3 7
        ${If} $R6 == "/NAMES="
            ${If} $R7 != ""
                !insertmacro Refuse 5 "/NAMES= is given twice: give one name file. Nothing was changed."
            ${EndIf}
            StrCpy $R7 1
            StrCpy $NameFile $R3 "" 7
            ${If} $NameFile == ""
                !insertmacro Refuse 5 "/NAMES= names no file. Give it as /NAMES=C:\path\names.csv. Nothing was changed."
            ${EndIf}
            ; A path with spaces and without quotes goes on in the next argument.
            StrCpy $R8 $R1
            Call NextArgument
            StrCpy $R6 $R3 1
            ${If} $R4 != ""
            ${AndIf} $R6 != "/"
                !insertmacro Refuse 5 "The path after /NAMES= has a space and no quotes, so where it ends is unclear ($NameFile $R3). Put the switch in quotes: $\"/NAMES=C:\My Files\names.csv$\". Nothing was changed."
            ${EndIf}
            StrCpy $R1 $R8
        ${Else}
            StrLen $R8 $R3
            IntOp $R8 $R8 - 5
            ${For} $R9 0 $R8
                StrCpy $R6 $R3 5 $R9
                ${If} $R6 == "NAMES"
                    !insertmacro Refuse 5 "The command line mentions NAMES in a form the installer cannot read ($R3). Give the name file as /NAMES=C:\path\names.csv, in quotes if its path has spaces: $\"/NAMES=C:\My Files\names.csv$\". Nothing was changed."
                ${EndIf}
            ${Next}
        ${EndIf}
    ${Loop}
FunctionEnd

; $NameFolder: where in the bundle the plug-in reads its name file, by the plug-in's own rule,
; which the installer's own tallyhoard-names (in $PLUGINSDIR) answers.
Function FindNameFolder
    nsExec::ExecToStack '"$PLUGINSDIR\tallyhoard-names.exe" --where "${BUNDLE}"'
    Pop $0
    Pop $1
    ${If} $0 != 0
        !insertmacro Refuse 7 "The installer's own tallyhoard-names did not run ($0: $1). Nothing was changed."
    ${EndIf}
    ${TrimNewLines} $1 $1
    ${GetParent} $1 $NameFolder
FunctionEnd

Function .onInit
    SetRegView 64
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 == 1
            !insertmacro Refuse 3 "Tallyhoard $0 is installed, which is newer than ${VERSION}. To go back to ${VERSION}, uninstall $0 first (your TallyhoardConfig.csv stays)."
        ${EndIf}
        ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $2 != ""
            StrCpy $INSTDIR $2
        ${EndIf}
    ${EndIf}

    InitPluginsDir
    File "/oname=$PLUGINSDIR\tallyhoard-names.exe" "${STAGE}/tallyhoard-names.exe"
    Call FindNameFolder

    Call ReadNamesOption
    ${If} $NameFile != ""
        ; From the folder the installer was started in, before anything changes it.
        GetFullPathName $1 $NameFile
        ${If} $1 == ""
            !insertmacro Refuse 5 "The name file $NameFile was not found. Nothing was changed."
        ${EndIf}
        StrCpy $NameFile $1
        nsExec::ExecToStack '"$PLUGINSDIR\tallyhoard-names.exe" "$NameFile"'
        Pop $1
        Pop $2
        ${If} $1 != 0
            !insertmacro Refuse 5 "The name file cannot be installed. $2Nothing was changed."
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
        !insertmacro Refuse 4 "Cannot write to ${FOLDER}. Make it writable (is it read-only?) and run the installer again. Nothing was changed."
    ${EndIf}
    FileClose $0
    Delete "${FOLDER}\.tallyhoard-install-check"
!macroend

Section "Tallyhoard"
    SetRegView 64
    SetShellVarContext current          ; REAPER's resource folder is the user's own
    !insertmacro RequireWritable "$NameFolder"
    !insertmacro RequireWritable "$INSTDIR"

    !insertmacro InstallFiles

    ; tallyhoard-names says what it did: installed, already installed, or (status 1) nothing
    ; changed, the name file in place as it was; status 2: stopped part-way, where the names are.
    ${If} $NameFile != ""
        nsExec::ExecToStack '"$INSTDIR\tallyhoard-names.exe" --install "$NameFile" "${BUNDLE}"'
        Pop $0
        Pop $1
        DetailPrint $1
        ${If} $0 == 1
            MessageBox MB_ICONEXCLAMATION "Tallyhoard ${VERSION} is installed, but its name file was not changed: $1" /SD IDOK
            SetErrorLevel 6
        ${ElseIf} $0 != 0
            MessageBox MB_ICONSTOP "Tallyhoard ${VERSION} is installed, but changing its name file stopped part-way: $1" /SD IDOK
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
