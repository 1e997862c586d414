; The Windows installer, made by scripts/package-windows.sh with makensis (NSIS 3, 64-bit):
; installs the package's folder for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\ORV Upscaler; adds a Start menu shortcut, an entry among the user's
; installed programs and the program under "Open with" for the photo types it reads; and leaves
; an uninstaller that takes all of that away again, but never the user's model and settings in
; %APPDATA%. An earlier installation is removed by its own uninstaller first. /S installs
; silently. The pages speak the language of Windows (German, English, Spanish, French or Italian,
; by the primary language as the program picks it; English for any other).
;
; Defined by the package script:
;   ORV_VERSION   the program's version, e.g. 1.0.0
;   ORV_FILES     an include file with the macros ORV_INSTALL_FILES and ORV_UNINSTALL_FILES (every
;                 file of the package, one by one, so that the uninstaller removes exactly those)
;                 and ORV_VISUAL_CPP_DLLS (the Visual C++ runtime DLLs the package imports)
;   ORV_SIZE_KB   the installed size in kilobytes
;   ORV_ICON      the program's icon file
;   ORV_OUTFILE   the installer to write

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include "${ORV_FILES}"

!define ORV_NAME "ORV Upscaler"
!define ORV_PUBLISHER "Talvenor"
!define ORV_EXE "orv-upscaler.exe"
!define ORV_UNINSTALLER "uninstall.exe"
!define ORV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORV Upscaler"
!define ORV_APPLICATION_KEY "Software\Classes\Applications\orv-upscaler.exe"
!define ORV_PROGID "ORVUpscaler.Photo"
!define ORV_VISUAL_CPP_ADDRESS "https://aka.ms/vs/17/release/vc_redist.x64.exe"
; What the program writes into its own folder: the report of a failed start.
!define ORV_STARTUP_LOG "startup_error.log"

Name "${ORV_NAME}"
OutFile "${ORV_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${ORV_NAME}"
InstallDirRegKey HKCU "${ORV_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${ORV_NAME} ${ORV_VERSION}"

!define MUI_ICON "${ORV_ICON}"
!define MUI_UNICON "${ORV_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${ORV_EXE}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: NSIS takes the first language for a Windows in none of the five.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Italian"

; The shortcut's description: the program's title in each language.
LangString OrvDescription ${LANG_ENGLISH} "AI Photo Upscaler"
LangString OrvDescription ${LANG_GERMAN} "KI-Fotovergrößerung"
LangString OrvDescription ${LANG_SPANISH} "Ampliador de fotos con IA"
LangString OrvDescription ${LANG_FRENCH} "Agrandissement de photos par IA"
LangString OrvDescription ${LANG_ITALIAN} "Ingranditore di foto con IA"

LangString OrvVisualCppMissing ${LANG_ENGLISH} "ORV Upscaler needs the Microsoft Visual C++ runtime, which is missing on this computer: without it, photos cannot be upscaled.$\r$\n$\r$\nPlease install “Microsoft Visual C++ 2015–2022 Redistributable (x64)” from Microsoft:$\r$\n${ORV_VISUAL_CPP_ADDRESS}$\r$\n$\r$\nOpen this address in your browser now? The installation goes on either way."
LangString OrvVisualCppMissing ${LANG_GERMAN} "ORV Upscaler benötigt die Microsoft Visual C++-Laufzeitbibliothek, die auf diesem Computer fehlt: Ohne sie lassen sich keine Fotos vergrößern.$\r$\n$\r$\nBitte installieren Sie „Microsoft Visual C++ 2015–2022 Redistributable (x64)“ von Microsoft:$\r$\n${ORV_VISUAL_CPP_ADDRESS}$\r$\n$\r$\nDiese Adresse jetzt im Browser öffnen? Die Installation geht in jedem Fall weiter."
LangString OrvVisualCppMissing ${LANG_SPANISH} "ORV Upscaler necesita el entorno de ejecución de Microsoft Visual C++, que falta en este equipo: sin él no es posible ampliar fotos.$\r$\n$\r$\nInstale «Microsoft Visual C++ 2015–2022 Redistributable (x64)» desde el sitio de Microsoft:$\r$\n${ORV_VISUAL_CPP_ADDRESS}$\r$\n$\r$\n¿Abrir ahora esta dirección en el navegador? La instalación continúa en cualquier caso."
LangString OrvVisualCppMissing ${LANG_FRENCH} "ORV Upscaler a besoin du runtime Microsoft Visual C++, absent de cet ordinateur : sans lui, impossible d'agrandir des photos.$\r$\n$\r$\nVeuillez installer « Microsoft Visual C++ 2015–2022 Redistributable (x64) » depuis le site de Microsoft :$\r$\n${ORV_VISUAL_CPP_ADDRESS}$\r$\n$\r$\nOuvrir cette adresse dans le navigateur maintenant ? L'installation continue dans tous les cas."
LangString OrvVisualCppMissing ${LANG_ITALIAN} "ORV Upscaler richiede il runtime di Microsoft Visual C++, che manca su questo computer: senza di esso non si possono ingrandire foto.$\r$\n$\r$\nInstalla «Microsoft Visual C++ 2015–2022 Redistributable (x64)» dal sito di Microsoft:$\r$\n${ORV_VISUAL_CPP_ADDRESS}$\r$\n$\r$\nAprire ora questo indirizzo nel browser? L'installazione prosegue in ogni caso."

VIProductVersion "${ORV_VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${ORV_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${ORV_PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${ORV_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${ORV_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${ORV_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${ORV_PUBLISHER}"

; The photo types the program opens, each offered under "Open with": MACRO TYPE for each.
!macro ORV_PHOTO_TYPES MACRO
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".webp"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
!macroend

!macro ORV_OFFER_FOR TYPE
  WriteRegStr HKCU "${ORV_APPLICATION_KEY}\SupportedTypes" "${TYPE}" ""
  WriteRegStr HKCU "Software\Classes\${TYPE}\OpenWithProgids" "${ORV_PROGID}" ""
!macroend

; Only the program's own value goes; the type's key stays while it holds anything else (another
; program's entry, the user's choice of default program).
!macro ORV_WITHDRAW_FROM TYPE
  DeleteRegValue HKCU "Software\Classes\${TYPE}\OpenWithProgids" "${ORV_PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\${TYPE}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\${TYPE}"
!macroend

; $R0 is left empty when the DLL NAME of the Visual C++ runtime loads from System32, where
; Microsoft's installer puts it; else, and for the first that does not, it is set to NAME.
!macro ORV_VISUAL_CPP_DLL_LOADS NAME
  ${If} $R0 == ""
    System::Call 'kernel32::LoadLibraryExW(w "$SYSDIR\${NAME}", p 0, i 0) p .r1'
    ${If} $1 == "0"
      StrCpy $R0 "${NAME}"
    ${Else}
      System::Call 'kernel32::FreeLibrary(p r1)'
    ${EndIf}
  ${EndIf}
!macroend

; ONNX Runtime cannot load without the Visual C++ runtime: the user is told where Microsoft
; offers it, and may open that address. Silent installs go on without asking.
Function CheckVisualCppRuntime
  StrCpy $R0 ""
  !insertmacro ORV_VISUAL_CPP_DLLS ORV_VISUAL_CPP_DLL_LOADS
  ${If} $R0 != ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(OrvVisualCppMissing)" /SD IDNO IDNO address_closed
    ExecShell "open" "${ORV_VISUAL_CPP_ADDRESS}"
    address_closed:
  ${EndIf}
FunctionEnd

; An earlier installation, wherever it is, is taken away by its own uninstaller (run in place,
; which waits for it to finish), so that no file of an older version stays behind.
Function RemoveEarlierInstallation
  ReadRegStr $R1 HKCU "${ORV_UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} ${FileExists} "$R1\${ORV_UNINSTALLER}"
    DetailPrint "$R1\${ORV_UNINSTALLER} /S"
    ExecWait '"$R1\${ORV_UNINSTALLER}" /S _?=$R1'
    ; Run in place, the uninstaller cannot remove itself.
    Delete "$R1\${ORV_UNINSTALLER}"
    RMDir "$R1"
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call CheckVisualCppRuntime
FunctionEnd

Section
  Call RemoveEarlierInstallation
  !insertmacro ORV_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${ORV_UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${ORV_NAME}.lnk" "$INSTDIR\${ORV_EXE}" "" "$INSTDIR\${ORV_EXE}" 0 SW_SHOWNORMAL "" \
    "$(OrvDescription)"

  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "DisplayName" "${ORV_NAME}"
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "DisplayVersion" "${ORV_VERSION}"
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "Publisher" "${ORV_PUBLISHER}"
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${ORV_EXE}",0'
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${ORV_UNINSTALLER}"'
  WriteRegStr HKCU "${ORV_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${ORV_UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${ORV_UNINSTALL_KEY}" "EstimatedSize" ${ORV_SIZE_KB}
  WriteRegDWORD HKCU "${ORV_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${ORV_UNINSTALL_KEY}" "NoRepair" 1

  ; "Open with": the program by its file name, with the types it reads, and a file type of its
  ; own that each photo type lists. Both open the photo through --input; the paths are quoted,
  ; so that neither spaces in the folder nor in the photo's name change the command.
  WriteRegStr HKCU "${ORV_APPLICATION_KEY}" "FriendlyAppName" "${ORV_NAME}"
  WriteRegStr HKCU "${ORV_APPLICATION_KEY}\DefaultIcon" "" '"$INSTDIR\${ORV_EXE}",0'
  WriteRegStr HKCU "${ORV_APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${ORV_EXE}" --input "%1"'
  WriteRegStr HKCU "Software\Classes\${ORV_PROGID}" "" "${ORV_NAME}"
  WriteRegStr HKCU "Software\Classes\${ORV_PROGID}\DefaultIcon" "" '"$INSTDIR\${ORV_EXE}",0'
  WriteRegStr HKCU "Software\Classes\${ORV_PROGID}\shell\open" "FriendlyAppName" "${ORV_NAME}"
  WriteRegStr HKCU "Software\Classes\${ORV_PROGID}\shell\open\command" "" '"$INSTDIR\${ORV_EXE}" --input "%1"'
  !insertmacro ORV_PHOTO_TYPES ORV_OFFER_FOR
  ; SHCNE_ASSOCCHANGED: Explorer reads the file types again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section Uninstall
  Delete "$SMPROGRAMS\${ORV_NAME}.lnk"
  !insertmacro ORV_PHOTO_TYPES ORV_WITHDRAW_FROM
  DeleteRegKey HKCU "Software\Classes\${ORV_PROGID}"
  DeleteRegKey HKCU "${ORV_APPLICATION_KEY}"
  DeleteRegKey HKCU "${ORV_UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; The package's files one by one, and the folders they leave empty: whatever else the user
  ; put into the folder stays, with the folder.
  !insertmacro ORV_UNINSTALL_FILES
  Delete "$INSTDIR\${ORV_STARTUP_LOG}"
  Delete "$INSTDIR\${ORV_UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
