; block-painter-setup.exe: installs the Windows release for the current user,
; without administrator rights, and registers an uninstaller that removes
; exactly what the installer made. tools/windows/build.sh builds it with
; Debian's makensis:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DFILES=<the ZIP's folder>
;            -DICON=<block-painter.ico> -DOUTFILE=<block-painter-setup.exe>
;            packaging/windows/installer.nsi
;
; /S installs (and the uninstaller uninstalls) silently.

!ifndef VERSION | FILES | ICON | OUTFILE
  !error "VERSION, FILES, ICON and OUTFILE must be defined (tools/windows/build.sh does)"
!endif

; The painter is a 64-bit program, so the installer is one too: it runs
; wherever the painter does, and needs no 32-bit support beside it.
Unicode true
Target amd64-unicode
; The same files give the same installer, byte for byte: no file times are
; stored, and the compressor is deterministic.
SetDateSave off
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Block Painter"
!define PUBLISHER "block-painter developers"
!define UNINSTALL_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_LIST}\block-painter"
!define PAINTER_ENTRY "$SMPROGRAMS\${PRODUCT}.lnk"
!define PLAY_ENTRY "$SMPROGRAMS\${PRODUCT} – play pictures.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Where Windows keeps programs installed for one user (FOLDERID_UserProgramFiles).
InstallDir "$LOCALAPPDATA\Programs\block-painter"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "MIT licence"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartPainter
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The files the installer puts in the folder, by name: the uninstaller
; removes these and no others, so whatever the user keeps there stays.
!macro INSTALLED_FILES DO
  !insertmacro ${DO} block-painter.exe
  !insertmacro ${DO} block-painter-blocks.exe
  !insertmacro ${DO} Cubes.dat
  !insertmacro ${DO} README.txt
  !insertmacro ${DO} LICENSE.txt
!macroend
!macro INSTALL_FILE NAME
  File "${FILES}\${NAME}"
!macroend
!macro REMOVE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; Whether Block Painter runs from $INSTDIR: Windows refuses to open a
; running program's file for writing (it is mapped as the program's image),
; while any other may be opened so, and opened and closed it is unchanged.
; A program of the folder that cannot be opened so would not be replaced or
; removed either, so the installer and the uninstaller change nothing then:
; interactively, one box, until the user closes the painter (Retry) or gives
; up (Cancel); silently, at once. Either way the exit code is 2.
!macro OPENS_FOR_WRITING NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R9 "running"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend
!macro REFUSE_WHILE_RUNNING UN AGAIN
  Function ${UN}RefuseWhileRunning
    retry:
      StrCpy $R9 ""
      !insertmacro OPENS_FOR_WRITING block-painter.exe
      !insertmacro OPENS_FOR_WRITING block-painter-blocks.exe
      ${If} $R9 == ""
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running: close it, then ${AGAIN} again" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
  FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING "" install
!insertmacro REFUSE_WHILE_RUNNING un. uninstall

Section
  Call RefuseWhileRunning

  ; The user's list of uninstallers and Windows' usual folder for per-user
  ; programs may not exist yet (in a new profile); what the installer makes
  ; of them, the uninstaller removes again, if nothing else is in it by then.
  ClearErrors
  EnumRegKey $0 HKCU "${UNINSTALL_LIST}" 0
  ${If} ${Errors}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeUninstallList" 1
  ${EndIf}
  ${IfNot} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder" 1
  ${EndIf}

  ; The folder is the working folder of both entries below: the painter
  ; reads Cubes.dat from its working folder.
  SetOutPath "$INSTDIR"
  !insertmacro INSTALLED_FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${PAINTER_ENTRY}" "$INSTDIR\block-painter.exe" "" \
    "$INSTDIR\block-painter.exe" 0 SW_SHOWNORMAL "" "Stamp blocks onto a picture"
  ; Pictures dropped onto this entry (or the program) come as its
  ; arguments, and with no command word the tool plays them.
  CreateShortCut "${PLAY_ENTRY}" "$INSTDIR\block-painter-blocks.exe" "" \
    "$INSTDIR\block-painter.exe" 0 SW_SHOWNORMAL "" \
    "Drop one to eight pictures here to paint with them as blocks"

  ; The user's list of installed apps.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\block-painter.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; With _?= the uninstaller started is the one that decides, so its exit
  ; code is the outcome's (un.onInit).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The finish page's "Start Block Painter now": started as its entry starts
; it, in its own folder.
Function StartPainter
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\block-painter.exe"'
FunctionEnd

; Started without _?=, NSIS's uninstaller copies itself to the temporary
; folder, starts the copy and ends at once with exit code 0, whatever the
; copy then does, so that the copy can delete uninstall.exe. Started with
; _?= it runs where it is: it refuses here while the painter runs, with its
; own exit code, and otherwise hands over to a copy of itself in the
; temporary folder in the same way, which checks once more and does the work.
Function un.onInit
  Call un.RefuseWhileRunning
  GetFullPathName /SHORT $0 "$EXEDIR"
  GetFullPathName /SHORT $1 "$INSTDIR"
  ${If} $0 == $1
    StrCpy $0 "$TEMP\~nsu-block-painter.tmp"
    ; Also the copy's working folder: Windows removes no folder that is a
    ; running program's working folder, so it must not be $INSTDIR.
    SetOutPath "$0"
    CopyFiles /SILENT "$EXEPATH" "$0\Un.exe"
    ${If} ${Silent}
      Exec '"$0\Un.exe" /S _?=$INSTDIR'
    ${Else}
      Exec '"$0\Un.exe" _?=$INSTDIR'
    ${EndIf}
    SetErrorLevel 0
    Quit
  ${EndIf}
FunctionEnd

Section Uninstall
  !insertmacro INSTALLED_FILES REMOVE_FILE
  ; The uninstaller this copy was started from may take a moment to end.
  StrCpy $2 0
  ${Do}
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    ${OrIf} $2 >= 100
      ${ExitDo}
    ${EndIf}
    Sleep 50
    IntOp $2 $2 + 1
  ${Loop}
  ; Only if empty: files the user put there stay, and so does the folder.
  RMDir "$INSTDIR"
  Delete "${PAINTER_ENTRY}"
  Delete "${PLAY_ENTRY}"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
  ${If} $0 = 1
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeUninstallList"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $1 = 1
    DeleteRegKey /ifempty HKCU "${UNINSTALL_LIST}"
  ${EndIf}
  ; This copy cannot delete itself while it runs: Windows is asked to at the
  ; next restart, as NSIS asks for its own copy.
  Delete /REBOOTOK "$EXEPATH"
SectionEnd
