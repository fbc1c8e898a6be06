; The Windows installer: puts Nuvlox.vst3 into the system VST3 folder and Nuvlox.clap into the
; system CLAP folder, where every host looks, and its factory presets into the VST3 presets
; folder shared by all users, and registers an uninstaller under Add/Remove Programs. Built by
; tools/package/package.sh:
;   makensis -DPRODUCT=Nuvlox -DVERSION=X.Y.Z -DPUBLISHER=... -DBUNDLE=path/Nuvlox.vst3
;            -DCLAP=path/Nuvlox.clap -DLICENSE=path
;            -DPRESETS=folder -DPRESET_REMOVAL=file.nsh -DSIZE_KB=N -DOUTFILE=setup.exe nuvlox.nsi
; PRESETS holds the .vstpreset files; PRESET_REMOVAL one `Delete "$PresetDir\<name>"` line each.
; Silent install and uninstall: setup.exe /S, Uninstall.exe /S.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS all
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The uninstaller lives in a folder of its own: a host scanning the VST3 folder must find only
; the bundle there.
!define UNINSTALLER_DIR "$PROGRAMFILES64\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$COMMONFILES64\VST3"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}, GNU General Public License version 3"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; %ALLUSERSPROFILE%\VST3 Presets\<vendor>\<plug-in>, as the VST3 conventions name it.
Var VendorPresetDir
Var PresetDir
!macro FIND_PRESET_DIR
    ReadEnvStr $VendorPresetDir ALLUSERSPROFILE
    ${If} $VendorPresetDir == ""
        SetShellVarContext all
        StrCpy $VendorPresetDir $APPDATA
    ${EndIf}
    StrCpy $VendorPresetDir "$VendorPresetDir\VST3 Presets\${PUBLISHER}"
    StrCpy $PresetDir "$VendorPresetDir\${PRODUCT}"
!macroend

Function .onInit
    SetRegView 64
    !insertmacro FIND_PRESET_DIR
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        IfSilent +2
        MessageBox MB_ICONSTOP "Installing ${PRODUCT} needs administrator rights: the VST3 folder is shared by all users."
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
FunctionEnd

Section "${PRODUCT}"
    SetRegView 64
    ; An earlier installation goes first, by its own uninstaller (run in place and waited for),
    ; so that files it had and this version has not are gone and one entry remains.
    ${If} ${FileExists} "${UNINSTALLER_DIR}\Uninstall.exe"
        ExecWait '"${UNINSTALLER_DIR}\Uninstall.exe" /S _?=${UNINSTALLER_DIR}'
        Delete "${UNINSTALLER_DIR}\Uninstall.exe"
    ${EndIf}
    ; Everything in the bundle folder is ours, whatever put it there.
    RMDir /r "$INSTDIR\${PRODUCT}.vst3"

    SetOutPath "$INSTDIR\${PRODUCT}.vst3"
    File /r "${BUNDLE}\*"

    ; %COMMONPROGRAMFILES%\CLAP, where CLAP hosts look.
    SetOutPath "$COMMONFILES64\CLAP"
    File "${CLAP}"

    ; Only the factory files: presets of others in that folder stay.
    SetOutPath "$PresetDir"
    File "${PRESETS}\*.vstpreset"

    SetOutPath "${UNINSTALLER_DIR}"
    WriteUninstaller "${UNINSTALLER_DIR}\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\${PRODUCT}.vst3"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER_DIR}\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    !insertmacro FIND_PRESET_DIR
FunctionEnd

Section "Uninstall"
    SetRegView 64
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
    ; The CLAP folder goes too if nothing else is in it.
    RMDir "$COMMONFILES64\CLAP"
    ; The factory presets this version installed, then their folders if nothing else is left.
    !include "${PRESET_REMOVAL}"
    RMDir "$PresetDir"
    RMDir "$VendorPresetDir"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
