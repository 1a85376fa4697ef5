; block-painter-setup.exe: installs the Windows release for the current user,
; without administrator rights, and registers an uninstaller that removes
; exactly what the installer made. tools/windows/build.sh builds it with
; Debian's makensis:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DFILES=<the ZIP's folder>
;            -DICON=<block-painter.ico> -DPICTURE=<installer.bmp>
;            -DOUTFILE=<block-painter-setup.exe> packaging/windows/installer.nsi
;
; It speaks the user's Windows display language where it has it (English,
; German, French, Spanish, Brazilian Portuguese: NSIS's own translations of
; its pages, ours below of what is the painter's), else English. /S
; installs (and the uninstaller uninstalls) silently.

!ifndef VERSION | FILES | ICON | PICTURE | OUTFILE
  !error "VERSION, FILES, ICON, PICTURE and OUTFILE must be defined (tools/windows/build.sh does)"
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
; The entries take their names from the installing user's language; the
; key records the names made, and the uninstaller removes those.
!define PAINTER_ENTRY "$SMPROGRAMS\${PRODUCT}.lnk"
!define PLAY_ENTRY "$SMPROGRAMS\$(PlayEntry).lnk"
!define DESKTOP_ENTRY "$DESKTOP\$(PlayEntry).lnk"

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
; The painter's own picture (its icon over its blocks) on the welcome and
; finish pages, in place of NSIS's picture of a computer.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartPainter
; The finish page's second box, ticked: the play entry on the desktop,
; where pictures are dropped onto it (the Start menu may not take drops).
; (MUI2's "show the readme" box, given our own text and function.)
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(PutOnDesktop)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION MakeDesktopEntry

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first is the language of a Windows whose language is none of these.
!insertmacro MUI_LANGUAGE English
!insertmacro MUI_LANGUAGE German
!insertmacro MUI_LANGUAGE French
!insertmacro MUI_LANGUAGE Spanish
!insertmacro MUI_LANGUAGE PortugueseBR

; What the installer says of the painter, in each language. "Block Painter"
; is the program's name and stays as it is.
LangString PlayEntry ${LANG_ENGLISH} "${PRODUCT} – play pictures"
LangString PlayEntry ${LANG_GERMAN} "${PRODUCT} – mit Bildern spielen"
LangString PlayEntry ${LANG_FRENCH} "${PRODUCT} – jouer avec des images"
LangString PlayEntry ${LANG_SPANISH} "${PRODUCT} – jugar con imágenes"
LangString PlayEntry ${LANG_PORTUGUESEBR} "${PRODUCT} – brincar com imagens"
LangString PainterComment ${LANG_ENGLISH} "Stamp blocks onto a picture"
LangString PainterComment ${LANG_GERMAN} "Blöcke auf ein Bild stempeln"
LangString PainterComment ${LANG_FRENCH} "Tamponner des blocs sur une image"
LangString PainterComment ${LANG_SPANISH} "Estampar bloques sobre una imagen"
LangString PainterComment ${LANG_PORTUGUESEBR} "Carimbar blocos em uma imagem"
LangString PlayComment ${LANG_ENGLISH} "Drop one to eight pictures here to paint with them as blocks"
LangString PlayComment ${LANG_GERMAN} "Ein bis acht Bilder hierher ziehen, um mit ihnen als Blöcken zu malen"
LangString PlayComment ${LANG_FRENCH} "Déposez ici une à huit images pour peindre avec elles comme blocs"
LangString PlayComment ${LANG_SPANISH} "Suelte aquí de una a ocho imágenes para pintar con ellas como bloques"
LangString PlayComment ${LANG_PORTUGUESEBR} "Solte aqui de uma a oito imagens para pintar com elas como blocos"
LangString StartNow ${LANG_ENGLISH} "Start ${PRODUCT} now"
LangString StartNow ${LANG_GERMAN} "${PRODUCT} jetzt starten"
LangString StartNow ${LANG_FRENCH} "Lancer ${PRODUCT} maintenant"
LangString StartNow ${LANG_SPANISH} "Iniciar ${PRODUCT} ahora"
LangString StartNow ${LANG_PORTUGUESEBR} "Iniciar o ${PRODUCT} agora"
LangString PutOnDesktop ${LANG_ENGLISH} "Put $\"${PRODUCT} – play pictures$\" on the desktop"
LangString PutOnDesktop ${LANG_GERMAN} "„${PRODUCT} – mit Bildern spielen“ auf den Desktop legen"
LangString PutOnDesktop ${LANG_FRENCH} "Mettre « ${PRODUCT} – jouer avec des images » sur le bureau"
LangString PutOnDesktop ${LANG_SPANISH} "Poner «${PRODUCT} – jugar con imágenes» en el escritorio"
LangString PutOnDesktop ${LANG_PORTUGUESEBR} "Colocar “${PRODUCT} – brincar com imagens” na área de trabalho"
LangString RunningInstall ${LANG_ENGLISH} "${PRODUCT} is running: close it, then install again"
LangString RunningInstall ${LANG_GERMAN} "${PRODUCT} läuft noch: bitte schließen und dann noch einmal installieren"
LangString RunningInstall ${LANG_FRENCH} "${PRODUCT} est ouvert : fermez-le, puis relancez l'installation"
LangString RunningInstall ${LANG_SPANISH} "${PRODUCT} está abierto: ciérrelo y vuelva a instalar"
LangString RunningInstall ${LANG_PORTUGUESEBR} "O ${PRODUCT} está aberto: feche-o e instale de novo"
LangString RunningUninstall ${LANG_ENGLISH} "${PRODUCT} is running: close it, then uninstall again"
LangString RunningUninstall ${LANG_GERMAN} "${PRODUCT} läuft noch: bitte schließen und dann noch einmal deinstallieren"
LangString RunningUninstall ${LANG_FRENCH} "${PRODUCT} est ouvert : fermez-le, puis relancez la désinstallation"
LangString RunningUninstall ${LANG_SPANISH} "${PRODUCT} está abierto: ciérrelo y vuelva a desinstalar"
LangString RunningUninstall ${LANG_PORTUGUESEBR} "O ${PRODUCT} está aberto: feche-o e desinstale de novo"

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
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${AGAIN})" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
  FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING "" RunningInstall
!insertmacro REFUSE_WHILE_RUNNING un. RunningUninstall

!macro PLAY_SHORTCUT PATH
  CreateShortCut "${PATH}" "$INSTDIR\block-painter-blocks.exe" "" \
    "$INSTDIR\block-painter.exe" 0 SW_SHOWNORMAL "" "$(PlayComment)"
!macroend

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
  ; The catalogs: locale\LANG\LC_MESSAGES\block-painter.mo.
  File /r "${FILES}\locale"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${PAINTER_ENTRY}" "$INSTDIR\block-painter.exe" "" \
    "$INSTDIR\block-painter.exe" 0 SW_SHOWNORMAL "" "$(PainterComment)"
  ; Pictures dropped onto this entry (or the program) come as its
  ; arguments, and with no command word the tool plays them.
  !insertmacro PLAY_SHORTCUT "${PLAY_ENTRY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PainterEntry" "${PAINTER_ENTRY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PlayEntry" "${PLAY_ENTRY}"
  ; Silently, what the finish page does with its boxes as they come: the
  ; entry on the desktop too (and the painter not started).
  ${If} ${Silent}
    Call MakeDesktopEntry
  ${EndIf}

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

; The finish page's ticked "Put Block Painter – play pictures on the
; desktop", and what /S does: a copy of the play entry on the desktop.
Function MakeDesktopEntry
  !insertmacro PLAY_SHORTCUT "${DESKTOP_ENTRY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DesktopEntry" "${DESKTOP_ENTRY}"
FunctionEnd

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

; Each language's catalog, by its name, and its folders if then empty.
!macro REMOVE_CATALOGS
  FindFirst $0 $1 "$INSTDIR\locale\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      Delete "$INSTDIR\locale\$1\LC_MESSAGES\block-painter.mo"
      RMDir "$INSTDIR\locale\$1\LC_MESSAGES"
      RMDir "$INSTDIR\locale\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$INSTDIR\locale"
!macroend

!macro REMOVE_RECORDED VALUE
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "${VALUE}"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
!macroend

Section Uninstall
  !insertmacro INSTALLED_FILES REMOVE_FILE
  ; The catalogs: the languages' folders, each only if then empty.
  !insertmacro REMOVE_CATALOGS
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
  ; The entries by the names the installer gave them, in its language.
  !insertmacro REMOVE_RECORDED PainterEntry
  !insertmacro REMOVE_RECORDED PlayEntry
  !insertmacro REMOVE_RECORDED DesktopEntry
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
