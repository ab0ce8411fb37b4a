; The setup program for Windows, built by makensis from the built programs:
;   makensis -DVERSION=1.11.245 -DICON=app_icon.ico -DWINDOW_PROGRAM=orvane-update.exe
;            -DCONSOLE_PROGRAM=orvane-update.com -DDRIVER_COMMAND=orvane-driver.exe -DDRIVER_INF=velmorwinusb.inf
;            [-DDRIVER_INSTALLER=orvane-driver-installer.exe] -DOUTFILE=setup.exe orvane-update.nsi
; It installs for all users, as administrator. /S installs, and the uninstaller's /S uninstalls, without a
; question; a silent setup leaves the driver to the program, which offers it at its first start.

!macro REQUIRE_DEFINE NAME
  !ifndef ${NAME}
    !error "makensis needs -D${NAME}=..."
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE ICON
!insertmacro REQUIRE_DEFINE WINDOW_PROGRAM
!insertmacro REQUIRE_DEFINE CONSOLE_PROGRAM
!insertmacro REQUIRE_DEFINE DRIVER_COMMAND
!insertmacro REQUIRE_DEFINE DRIVER_INF
!insertmacro REQUIRE_DEFINE OUTFILE

; The default 32-bit setup would write into Program Files (x86) and the 32-bit registry view, and a system without
; 32-bit support would not run it at all.
Target amd64-unicode
; The window program and the console program differ in a few bytes: in one solid block with a dictionary larger
; than either, the second costs almost nothing.
SetCompressor /SOLID lzma
SetCompressorDictSize 64
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true

!define PRODUCT "Pelko Orvane OS Update"
!define PUBLISHER "Pelko Keyboards"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PelkoOrvaneOSUpdate"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define DEFAULT_PARENT "$PROGRAMFILES64\Pelko"
!define DRIVER_NAME "Velmor USB Driver"
!define DRIVER_RECOMMENDED "It is recommended that you install the latest version of the ${DRIVER_NAME}."
!define DRIVER_LATER "${PRODUCT} offers to install the driver again when it starts."
!define RECONNECT "The driver is installed: disconnect the Pelko Orvane and connect it again."

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_PARENT}\Orvane OS Update"
; A new version replaces the installed one wherever that went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The details stay up until Next: they hold what the driver commands wrote.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Both finish pages offer the restart that a driver, or a file still in use, may need.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

; RequestExecutionLevel admin is only a request: with UAC off, a standard user runs the setup without the rights
; it needs, and it would fail halfway through Program Files and HKLM. 740 is Windows' "The requested operation
; requires elevation".
!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} can only be installed or removed by an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
!macroend

Function .onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Function un.onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Section "-Program" SectionProgram
  SetOutPath "$INSTDIR"
  ; Installed under fixed names whatever the build called them: the programs find each other by these.
  File "/oname=orvane-update.exe" "${WINDOW_PROGRAM}"
  File "/oname=orvane-update.com" "${CONSOLE_PROGRAM}"
  File "/oname=orvane-driver.exe" "${DRIVER_COMMAND}"
  File "/oname=velmorwinusb.inf" "${DRIVER_INF}"
!ifdef DRIVER_INSTALLER
  File "/oname=orvane-driver-installer.exe" "${DRIVER_INSTALLER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\orvane-update.exe" "" "$INSTDIR\orvane-update.exe" 0 SW_SHOWNORMAL "" \
      "Update the OS of the Pelko Orvane"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane-update.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps & features reads it; makensis knows the section's size.
  SectionGetSize ${SectionProgram} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Last, so that a driver that fails leaves a complete installation, whose program offers the driver again.
  ${IfNot} ${Silent}
    Call OfferDriver
  ${EndIf}
SectionEnd

; REPORT_DRIVER_STATUS TEXT ADVICE: a box about a failure that the status on the stack shows, or about a command
; that did not start at all ("error"); 4 asks for the restart that the finish page then offers.
!macro REPORT_DRIVER_STATUS TEXT ADVICE
  Pop $0
  ${If} $0 == 0
    DetailPrint "${TEXT}: done"
  ${ElseIf} $0 == 4
    DetailPrint "${TEXT}: done, the computer must be restarted"
    SetRebootFlag true
  ${ElseIf} $0 == "error"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TEXT} could not be started.$\n$\n${ADVICE}" /SD IDOK
  ${Else}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TEXT} failed (status $0).$\n$\n${ADVICE}" /SD IDOK
  ${EndIf}
!macroend

; The setup already runs as administrator, and so does what it starts. What a console program writes goes to the
; details instead of a console window of its own.
Function OfferDriver
  MessageBox MB_YESNO|MB_ICONQUESTION "${DRIVER_RECOMMENDED}$\n$\nDo you want to start the installation now?" \
      /SD IDNO IDYES install
  Return
install:
!ifdef DRIVER_INSTALLER
  ; It installs the package it carries and detects the devices anew itself.
  nsExec::ExecToLog '"$INSTDIR\orvane-driver-installer.exe"'
  !insertmacro REPORT_DRIVER_STATUS "The installation of the ${DRIVER_NAME}" "${DRIVER_LATER}"
!else
  nsExec::ExecToLog '"$INSTDIR\orvane-driver.exe" install-inf "$INSTDIR\velmorwinusb.inf"'
  !insertmacro REPORT_DRIVER_STATUS "The installation of the ${DRIVER_NAME}" "${DRIVER_LATER}"
  ; An instrument that was plugged in before the driver came gets it only when the devices are detected anew.
  ${If} $0 == 0
  ${OrIf} $0 == 4
    nsExec::ExecToLog '"$INSTDIR\orvane-driver.exe" rescan'
    !insertmacro REPORT_DRIVER_STATUS "The detection of the connected devices" "${RECONNECT}"
  ${EndIf}
!endif
FunctionEnd

; Removes what the setup installed and nothing else: a folder keeps what someone else put into it. A file in use,
; the running program for one, goes at the next restart.
Section "Uninstall"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  Delete /REBOOTOK "$INSTDIR\orvane-update.exe"
  Delete /REBOOTOK "$INSTDIR\orvane-update.com"
  Delete /REBOOTOK "$INSTDIR\orvane-driver.exe"
  Delete /REBOOTOK "$INSTDIR\velmorwinusb.inf"
  ; Whether or not this version carries it: an earlier one may have.
  Delete /REBOOTOK "$INSTDIR\orvane-driver-installer.exe"
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ; The publisher's folder, when the setup made it: never the parent of a folder that the user chose.
  ${GetParent} "$INSTDIR" $0
  ${If} $0 == "${DEFAULT_PARENT}"
    RMDir /REBOOTOK "$0"
  ${EndIf}
SectionEnd
