; The Windows installer, for all users of the computer or just for the user who runs it, as
; NSIS's MultiUser.nsh offers the choice:
;
;                           for all users                   just for me
;                           (administrator rights)          (no rights needed)
;   the bundle              $COMMONFILES64\VST3             $LOCALAPPDATA\Programs\Common\VST3
;   the tools, licences,    $PROGRAMFILES64\Tallyhoard      $LOCALAPPDATA\Programs\Tallyhoard
;   uninstaller, and a
;   copy of the kit (reaper)
;   the uninstall entry     HKLM                            HKCU
;
; and in both the REAPER script kit into REAPER's Scripts folder of the account the installer
; runs as. When a standard user has an administrator's account run it for all users, that is
; the administrator's REAPER: the copy in the program folder is for every other REAPER, and
; the finish page says where it is. An upgrade updates the kit where the earlier install put
; it, even when another account runs it. The per-user VST3 folder is the first of the VST3
; locations, and the per-user program folder the first place the script kit looks for
; tallyhoard-names.
;
; Each mode finds its own earlier install (the entry in its own registry hive) to upgrade,
; reinstall or refuse a downgrade. A second install in the other mode for the same account is
; refused: two copies of the plug-in would leave a host to load either, and a names change
; would reach only one. (Installs made by other accounts for themselves cannot be seen; each
; install is then its own, and its uninstaller removes only what it put in place.)
;
; A user's TallyhoardConfig.csv beside the module is never written, replaced or removed: the
; installer lists every file it puts in place, and its uninstaller removes exactly those and
; only the folders left empty.
;
; Built by scripts/steps/windows-installer.sh, which defines VERSION, STAGE (the files, staged),
; FILES (the generated lists of them), SIZE_KB and OUTFILE, and SIGN_UNINSTALLER when signing.
; Silent: Setup.exe /S, for all users when run with administrator rights (or in the mode of an
; earlier install) and for the user alone otherwise; /ALLUSERS or /CURRENTUSER chooses.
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
; tallyhoard-names did not run; 8 the mode asked for cannot be used (for all users without
; administrator rights, both switches, or Tallyhoard is installed in the other mode). Every
; status but 0 and 6 means nothing was changed.

Unicode true
Target amd64-unicode            ; a 64-bit installer: 64-bit Windows only, by construction
SetCompressor /SOLID lzma
ManifestDPIAware true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyhoard"

; Asks an administrator's account for its rights when it starts (a standard account is not
; asked, and installs for itself), defaults to the mode of an earlier install, and offers
; the choice to an administrator on a page of its own.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_FUNCTION PlacesOfInstallMode
!define MULTIUSER_INSTALLMODE_UNFUNCTION un.PlacesOfInstallMode
!define MULTIUSER_INSTALLMODEPAGE_SHOWUSERNAME
!define MULTIUSER_INSTALLMODEPAGE_TEXT_TOP "For anyone using this computer, the plug-in goes into the VST3 folder that every host searches, and changing its names asks for administrator rights. Just for you, it goes into your own VST3 folder and needs no rights at all. $(^ClickNext)"
!define MULTIUSER_PAGE_CUSTOMFUNCTION_LEAVE InstallModeChosen

!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"

!define BUNDLE "$VST3Folder\Tallyhoard.vst3"

Name "Tallyhoard ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Brindlecraft"
AllowSkipFiles off
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tallyhoard"
VIAddVersionKey /LANG=1033 "CompanyName" "Brindlecraft"
VIAddVersionKey /LANG=1033 "FileDescription" "Tallyhoard ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "AGPLv3"

Var VST3Folder      ; the VST3 folder the bundle goes into, by the install mode
Var KitFolder       ; the REAPER Scripts folder the kit goes into
Var GivenFolder     ; the program folder given with /D=; empty without one
Var FinishText      ; what the finish page says, by the install mode

!define MUI_DIRECTORYPAGE_TEXT_TOP "The plug-in goes into the VST3 folder $VST3Folder. Choose the folder for its two tools, its licences, a copy of the REAPER script kit and the uninstaller."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tallyhoard ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_PAGE_CUSTOMFUNCTION_PRE WriteFinishText
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "${FILES}"

; With a certificate, the uninstaller is signed before it is packed into the installer; the
; command (SIGN_UNINSTALLER, scripts/steps/sign.sh) is given its file. Without "= 0" makensis
; ignores the command's failure and packs the uninstaller unsigned.
!ifdef SIGN_UNINSTALLER
    !uninstfinalize '${SIGN_UNINSTALLER} "%1"' = 0
!endif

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
; which the installer's own tallyhoard-names (in $PLUGINSDIR) answers. Only the answer's part
; inside the bundle is taken: nsExec reads what the tool writes (UTF-8) in the ANSI code page,
; which garbles every character outside ASCII in the rest, such as a profile folder's name.
Function FindNameFolder
    nsExec::ExecToStack '"$PLUGINSDIR\tallyhoard-names.exe" --where "${BUNDLE}"'
    Pop $0
    Pop $1
    ${If} $0 != 0
        !insertmacro Refuse 7 "The installer's own tallyhoard-names did not run ($0: $1). Nothing was changed."
    ${EndIf}
    ${TrimNewLines} $1 $1
    ${WordFind} $1 "\Tallyhoard.vst3\" "E-1}" $0
    ${If} ${Errors}
        !insertmacro Refuse 7 "The installer's own tallyhoard-names did not answer with a place in the bundle ($1). Nothing was changed."
    ${EndIf}
    ${GetParent} "${BUNDLE}\$0" $NameFolder
FunctionEnd

; The places of the install mode MultiUser.nsh has just set, which also set the shell folders
; and the registry hive (SHCTX) to the mode's; the uninstaller's copy takes the program folder
; from where it runs and the kit's folder from the entry, as they were installed.
!macro PlacesOfInstallMode UN
Function ${UN}PlacesOfInstallMode
    Push $0
    SetShellVarContext current          ; the user's own folders, whatever the mode
    StrCpy $KitFolder "$APPDATA\REAPER\Scripts\Tallyhoard"
    ${If} $MultiUser.InstallMode == AllUsers
        StrCpy $VST3Folder "$COMMONFILES64\VST3"
        StrCpy $0 "$PROGRAMFILES64\Tallyhoard"
        SetShellVarContext all
    ${Else}
        StrCpy $VST3Folder "$LOCALAPPDATA\Programs\Common\VST3"
        StrCpy $0 "$LOCALAPPDATA\Programs\Tallyhoard"
    ${EndIf}
  !if "${UN}" == ""
    ; An earlier install of this mode is upgraded where it is; a new one goes where /D= said.
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $GivenFolder
    ${EndIf}
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $0
    ${EndIf}
  !endif
    ; Where the earlier install put the kit, which may be another account's REAPER: the
    ; uninstaller removes it from there, and an upgrade (by whichever account) updates it
    ; there while it is there, so that no REAPER keeps a kit that no uninstall removes.
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "ScriptKitLocation"
  !if "${UN}" == ""
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\*.*"
  !else
    ${If} $0 != ""
  !endif
        StrCpy $KitFolder $0
    ${EndIf}
    Pop $0
FunctionEnd
!macroend
!insertmacro PlacesOfInstallMode ""
!insertmacro PlacesOfInstallMode "un."

; /ALLUSERS or /CURRENTUSER on the command line (in any case, as MultiUser.nsh's installers
; take them) chooses the install mode; both at once, or all users without administrator
; rights, stop the installer with status 8.
Function ReadInstallModeOption
    StrCpy $R7 ""               ; the switch read
    ${GetParameters} $R0
    StrCpy $R1 0
    ${Do}
        Call NextArgument
        StrCpy $R6 $R3 3
        ${If} $R4 == ""
        ${OrIf} $R6 == "/D="
            ${Break}
        ${EndIf}
        ${If} $R3 == "/ALLUSERS"
        ${OrIf} $R3 == "/CURRENTUSER"
            ${If} $R7 != ""
            ${AndIf} $R7 != $R3
                !insertmacro Refuse 8 "Both /ALLUSERS and /CURRENTUSER are given: give one. Nothing was changed."
            ${EndIf}
            StrCpy $R7 $R3
        ${EndIf}
    ${Loop}

    ${If} $R7 == "/CURRENTUSER"
        Call MultiUser.InstallMode.CurrentUser
    ${ElseIf} $R7 == "/ALLUSERS"
        ${If} $MultiUser.Privileges != Admin
        ${AndIf} $MultiUser.Privileges != Power
            !insertmacro Refuse 8 "Installing Tallyhoard for all users needs administrator rights: run the installer as administrator, or install it just for you (/CURRENTUSER). Nothing was changed."
        ${EndIf}
        Call MultiUser.InstallMode.AllUsers
    ${EndIf}
FunctionEnd

; Refuses the chosen mode, before anything changes, when Tallyhoard is installed in the other
; mode for this account, or a newer version in this one.
Function CheckInstallMode
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"      ; for all users
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"      ; for this account alone
    ${If} $MultiUser.InstallMode == AllUsers
        ${If} $1 != ""
            ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
            !insertmacro Refuse 8 "Tallyhoard $1 is installed just for you, in $2. Two copies would leave hosts loading either one: install this version just for you too, or uninstall that one first (your TallyhoardConfig.csv stays). Nothing was changed."
        ${EndIf}
    ${Else}
        ${If} $0 != ""
            !insertmacro Refuse 8 "Tallyhoard $0 is installed for all users of this computer. Two copies would leave hosts loading either one: install this version for all users too (run the installer as administrator), or uninstall that one first (your TallyhoardConfig.csv stays). Nothing was changed."
        ${EndIf}
        StrCpy $0 $1
    ${EndIf}
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 == 1
            !insertmacro Refuse 3 "Tallyhoard $0 is installed, which is newer than ${VERSION}. To go back to ${VERSION}, uninstall $0 first (your TallyhoardConfig.csv stays)."
        ${EndIf}
    ${EndIf}
FunctionEnd

; The mode page's choice: checked, and the places that depend on it found again.
Function InstallModeChosen
    Call CheckInstallMode
    Call FindNameFolder
FunctionEnd

; Where the plug-in went, and where the kit is for a REAPER that did not get it: another
; account's, when an administrator's account ran an install for all users, or a portable one.
Function WriteFinishText
    ${If} $MultiUser.InstallMode == AllUsers
        StrCpy $FinishText "The plug-in is in $VST3Folder, where every VST3 host looks: let REAPER re-scan its plug-ins (Options > Preferences > Plug-ins > VST).$\r$\n$\r$\nThe REAPER script kit went into $KitFolder. If that is not your REAPER's, or your REAPER is portable, the kit is also in $INSTDIR\reaper: in REAPER, Actions > Show action list > New action > Load ReaScript, and choose the Tallyhoard_ action files there."
    ${Else}
        StrCpy $FinishText "The plug-in is in $VST3Folder, for you alone, and the REAPER script kit in your REAPER. Let REAPER re-scan its plug-ins (Options > Preferences > Plug-ins > VST); if Tallyhoard does not appear, add that folder to the VST plug-in paths there and re-scan.$\r$\n$\r$\nFor a portable REAPER, the kit is also in $INSTDIR\reaper (Actions > Show action list > New action > Load ReaScript)."
    ${EndIf}
FunctionEnd

Function .onInit
    SetRegView 64
    StrCpy $GivenFolder $INSTDIR        ; set by /D= alone: there is no InstallDir
    !insertmacro MULTIUSER_INIT
    Call ReadInstallModeOption
    Call CheckInstallMode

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
        ; The very check --install makes, so that what passes here is installed below.
        nsExec::ExecToStack '"$PLUGINSDIR\tallyhoard-names.exe" --check "$NameFile"'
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
    !insertmacro RequireWritable "$NameFolder"
    !insertmacro RequireWritable "$INSTDIR"

    !insertmacro InstallFiles

    ; tallyhoard-names says what it did: installed, already installed, or (status 1) nothing
    ; changed, the name file in place as it was; status 2: stopped part-way, where the names are.
    ; Only that (--quiet): the stack holds 1,023 characters, which the table of the names the
    ; file was checked for would fill before the reason.
    ${If} $NameFile != ""
        nsExec::ExecToStack '"$INSTDIR\tallyhoard-names.exe" --quiet --install "$NameFile" "${BUNDLE}"'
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

    ; In the hive of the install mode (SHCTX, which MultiUser.nsh set): HKLM or HKCU.
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tallyhoard"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Brindlecraft"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "ScriptKitLocation" "$KitFolder"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The uninstaller belongs to the install whose entry names the folder it runs from: a mode's
; uninstaller never removes the other mode's install.
Function un.onInit
    SetRegView 64
    !insertmacro MULTIUSER_UNINIT
    ; Each folder spelt one way (short names), however it was written or started from.
    GetFullPathName /SHORT $2 $INSTDIR
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        GetFullPathName /SHORT $0 $0
    ${EndIf}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
        GetFullPathName /SHORT $1 $1
    ${EndIf}
    ${If} $2 == ""
        MessageBox MB_ICONSTOP "Tallyhoard is not installed: there is nothing to uninstall." /SD IDOK
        Abort
    ${ElseIf} $0 == $2
        Call un.MultiUser.InstallMode.CurrentUser
    ${ElseIf} $1 == $2
        ${If} $MultiUser.Privileges != Admin
        ${AndIf} $MultiUser.Privileges != Power
            MessageBox MB_ICONSTOP "Tallyhoard is installed for all users: uninstalling it needs administrator rights. Run $INSTDIR\uninstall.exe as administrator." /SD IDOK
            Abort
        ${EndIf}
        Call un.MultiUser.InstallMode.AllUsers
    ${Else}
        MessageBox MB_ICONSTOP "Tallyhoard is not installed: there is nothing to uninstall." /SD IDOK
        Abort
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetRegView 64
    !insertmacro UninstallFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
