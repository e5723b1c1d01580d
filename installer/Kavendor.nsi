; The Kavendor installer and uninstaller (NSIS 3, Unicode).
;
; Built by installer/CMakeLists.txt with these definitions:
;   ARCH      x86_64 (a 64-bit installer for the 64-bit programs) or i686
;   VERSION   the product version, e.g. 1.0.0
;   STAGE     the staged installation: program/ (the program folder), tork3/ (the update
;             front-end's folder) and data/ (the databases)
;   OUTFILE   the installer file to write
;   ICON, WELCOME_BMP, HEADER_BMP, LICENSE_FILE   the installer's pictures and licence text
;
; What it does, in order: closes a running Kavendor and update front-end, makes the program
; folder, the data folder and its Backups the administrators' (refusing links), copies the program
; folder, the shared update front-end (counted in SharedDLLs, so only the last product's
; uninstaller removes it) and the databases (a user's ignore list and history are never
; overwritten), leaves the hand-over values for install mode, registers the uninstaller, starts
; the front-end with "-AddTask" and Kavendor.exe with "-install".
;
; Silent use: Setup.exe /S [/SCHEDULED_SCAN=0|1] [/STARTUP_LOGIN=0|1] [/D=folder]
;             uninstall.exe /S [/DELETEUNDO]

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include nsDialogs.nsh
!include x64.nsh

!define PRODUCT "Kavendor"
!define MAKER "Velmora"
!define MAIN_CLASS "Kavendor_F4874675-710C-4FD5-A6EE-D27C59E24ABC"
!define MAIN_MUTEX "Kavendor"
!define UPDATE_MUTEX "8340F59B-9DE7-49f1-8C29-7E93AF1F11A9"
!define WM_REMOTE_CLOSE 0x6BC
!define SETTINGS_KEY "Software\${MAKER}\${PRODUCT}"
!define HANDOVER_KEY "Software\${MAKER}\${PRODUCT}"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHARED_KEY "Software\Microsoft\Windows\CurrentVersion\SharedDLLs"
!define TORK_SETTINGS_KEY "Software\${MAKER}\Tork3"
; Folders that belong to administrators (the same descriptors the program checks at start):
; owner Administrators, a protected access list, SYSTEM and Administrators full control inherited
; below, Users read and run (program and data folders) or nothing (the undo files).
!define SDDL_ADMINS_ONLY "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
!define SDDL_USERS_READ "${SDDL_ADMINS_ONLY}(A;OICI;0x1200a9;;;BU)"
!if "${ARCH}" == "x86_64"
  !define SECURITY_ATTRIBUTES_SIZE 24
!else
  !define SECURITY_ATTRIBUTES_SIZE 12
!endif

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} Uninstall"
OutFile "${OUTFILE}"
BrandingText "${MAKER} ${PRODUCT} ${VERSION}"
RequestExecutionLevel admin
; A file that cannot be replaced (still in use) stops Setup instead of leaving an old file behind;
; a silent Setup then ends with a non-zero exit code.
AllowSkipFiles off
ShowInstDetails show
ShowUninstDetails show

!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  Target x86-unicode
  InstallDir "$PROGRAMFILES32\${PRODUCT}"
!endif
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${MAKER}"

Var TorkDir          ; common program files\Velmora\Tork3 of the architecture
Var DataDir          ; common application data\Kavendor
Var ScheduledScan    ; "1" or "0": the weekly scan job
Var StartupLogin     ; "1" or "0": start in the notification area at logon
Var ChoicesDialog
Var ScheduledScanBox
Var StartupLoginBox

; ---------------------------------------------------------------- pages, in the product's look

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BMP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME_BMP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BMP}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_BMP}"
!define MUI_ABORTWARNING
; The progress page stays when it is done, so its details can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!define MUI_WELCOMEPAGE_TITLE "Welcome to the ${PRODUCT} Setup"
!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} finds file types whose program no longer opens them, repairs them, and keeps an eye on the changes other programs make to your file associations.$\r$\n$\r$\nSetup will install ${PRODUCT} ${VERSION} on this computer. Please close ${PRODUCT} if it is running; Setup closes it otherwise.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom ChoicesPage ChoicesPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} has been installed on this computer.$\r$\n$\r$\nClick Finish to close Setup."
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kavendor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "The backups Kavendor made before each repair and each change of an action let you put your file associations back as they were. They are kept unless you tick them here."
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------- shared helpers

; WaitUntilMutexGone(name): waits (at most 30 s) until no process holds the named mutex any more,
; which is when a closing program has really ended and its files can be replaced.
!macro DefineWaitUntilMutexGone prefix
Function ${prefix}WaitUntilMutexGone
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w R0) p .R1'
    ${If} $R1 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R1)'
    Sleep 100
    IntOp $R2 $R2 + 100
  ${LoopUntil} $R2 >= 30000
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro DefineWaitUntilMutexGone ""
!insertmacro DefineWaitUntilMutexGone "un."

; CloseUpdateFrontEnd: a running update front-end is told to quit before its files are touched.
!macro DefineCloseUpdateFrontEnd prefix
Function ${prefix}CloseUpdateFrontEnd
  ${If} ${FileExists} "$TorkDir\Velmora_Update3.exe"
    ExecWait '"$TorkDir\Velmora_Update3.exe" -ShutDown'
    Push "${UPDATE_MUTEX}"
    Call ${prefix}WaitUntilMutexGone
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DefineCloseUpdateFrontEnd ""
!insertmacro DefineCloseUpdateFrontEnd "un."

!macro SetFolders
  SetShellVarContext all
  !if "${ARCH}" == "x86_64"
    StrCpy $TorkDir "$COMMONFILES64\${MAKER}\Tork3"
  !else
    StrCpy $TorkDir "$COMMONFILES32\${MAKER}\Tork3"
  !endif
  StrCpy $DataDir "$APPDATA\${PRODUCT}"
!macroend

; One more product uses a shared file. A file that is there already without a count belongs to
; a product that did not count it: it keeps one reference of its own.
!macro AddSharedReference path existedBefore
  ClearErrors
  ReadRegDWORD $0 HKLM "${SHARED_KEY}" "${path}"
  ${If} ${Errors}
    StrCpy $0 0
    ${If} ${existedBefore} == 1
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
  IntOp $0 $0 + 1
  WriteRegDWORD HKLM "${SHARED_KEY}" "${path}" $0
!macroend

; One product less uses a shared file; $0 is the count left (0: nobody uses it any more).
!macro ReleaseSharedReference path
  ClearErrors
  ReadRegDWORD $0 HKLM "${SHARED_KEY}" "${path}"
  ${If} ${Errors}
    StrCpy $0 1
  ${EndIf}
  IntOp $0 $0 - 1
  ${If} $0 > 0
    WriteRegDWORD HKLM "${SHARED_KEY}" "${path}" $0
  ${Else}
    StrCpy $0 0
    DeleteRegValue HKLM "${SHARED_KEY}" "${path}"
  ${EndIf}
!macroend

; Push the folder, then its descriptor (SDDL); Call SecureFolder; Pop "ok", "link" or "error".
; A missing folder is created with the descriptor in place; an existing one gets it, set on the
; folder itself, opened without following a junction or symbolic link, which is refused.
Function SecureFolder
  Exch $R1
  Exch
  Exch $R0
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R5 "error"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R1, i 1, *p .R2, p 0) i .R3'
  ${If} $R3 <> 0
    System::Call '*(i ${SECURITY_ATTRIBUTES_SIZE}, p R2, i 0) p .R4'
    System::Call 'kernel32::CreateDirectoryW(w R0, p R4) i .R3'
    System::Free $R4
    ; READ_CONTROL | WRITE_DAC | WRITE_OWNER; FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT
    System::Call 'kernel32::CreateFileW(w R0, i 0xE0000, i 7, p 0, i 3, i 0x02200000, p 0) p .R3'
    ${If} $R3 != -1
      ; BY_HANDLE_FILE_INFORMATION: the attributes come first.
      System::Call '*(&i52) p .R4'
      System::Call 'kernel32::GetFileInformationByHandle(p R3, p R4) i .R6'
      ${If} $R6 <> 0
        System::Call '*$R4(i .R6)'
        IntOp $R1 $R6 & 0x400
        IntOp $R6 $R6 & 0x10
        ${If} $R1 <> 0
          StrCpy $R5 "link"
        ${ElseIf} $R6 <> 0
          ; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION (protection is in the descriptor)
          System::Call 'advapi32::SetKernelObjectSecurity(p R3, i 5, p R2) i .R6'
          ${If} $R6 <> 0
            StrCpy $R5 "ok"
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Free $R4
      System::Call 'kernel32::CloseHandle(p R3)'
    ${EndIf}
    System::Call 'kernel32::LocalFree(p R2)'
  ${EndIf}
  StrCpy $R0 $R5
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Secures a folder or stops Setup, saying which folder and why.
!macro SecureFolderOrStop folder sddl
  Push "${folder}"
  Push "${sddl}"
  Call SecureFolder
  Pop $0
  ${If} $0 == "link"
    MessageBox MB_ICONSTOP "Setup cannot use ${folder}: it is a junction or symbolic link to another place." /SD IDOK
  ${ElseIf} $0 != "ok"
    MessageBox MB_ICONSTOP "Setup cannot make ${folder} a folder that only administrators can change." /SD IDOK
  ${EndIf}
  ${If} $0 != "ok"
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; ---------------------------------------------------------------- installer

Function .onInit
  !insertmacro SetFolders
  !if "${ARCH}" == "x86_64"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This is the 64-bit ${PRODUCT} Setup; this computer runs a 32-bit Windows. Please use the 32-bit Setup." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  !endif
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "${PRODUCT} Setup needs administrator rights. Please run it as an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  ; Both scheduled jobs are recommended; a silent installation can decline them on its command line.
  StrCpy $ScheduledScan "1"
  StrCpy $StartupLogin "1"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SCHEDULED_SCAN=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "0"
      StrCpy $ScheduledScan "0"
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/STARTUP_LOGIN=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "0"
      StrCpy $StartupLogin "0"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ChoicesPage
  !insertmacro MUI_HEADER_TEXT "Scans" "Choose when ${PRODUCT} checks your file associations."
  nsDialogs::Create 1018
  Pop $ChoicesDialog
  ${If} $ChoicesDialog == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "${PRODUCT} can look for broken file associations on its own. You can change both choices later: the schedule on the Schedule page, the start-up in Options."
  Pop $0
  ${NSD_CreateCheckbox} 0 34u 100% 12u "&Scan for broken file associations once a week (recommended)"
  Pop $ScheduledScanBox
  ${If} $ScheduledScan == "1"
    ${NSD_Check} $ScheduledScanBox
  ${EndIf}
  ${NSD_CreateCheckbox} 0 52u 100% 12u "&Launch ${PRODUCT} in the notification area when I log on"
  Pop $StartupLoginBox
  ${If} $StartupLogin == "1"
    ${NSD_Check} $StartupLoginBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ChoicesPageLeave
  ${NSD_GetState} $ScheduledScanBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $ScheduledScan "1"
  ${Else}
    StrCpy $ScheduledScan "0"
  ${EndIf}
  ${NSD_GetState} $StartupLoginBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $StartupLogin "1"
  ${Else}
    StrCpy $StartupLogin "0"
  ${EndIf}
FunctionEnd

Section "Install"
  ; An upgrade or a reinstall first closes the running program (as "-shutdown" does) and waits
  ; until it has ended, so that no file is in use.
  FindWindow $0 "${MAIN_CLASS}"
  ${If} $0 <> 0
    DetailPrint "Closing ${PRODUCT}..."
    System::Call 'user32::PostMessageW(p r0, i ${WM_REMOTE_CLOSE}, p 0, p 0)'
  ${EndIf}
  Push "${MAIN_MUTEX}"
  Call WaitUntilMutexGone
  Call CloseUpdateFrontEnd

  ; Installed before (this product's uninstall entry exists): the shared files are counted already.
  ClearErrors
  ReadRegStr $R9 HKLM "${UNINST_KEY}" "UninstallString"
  ${If} ${Errors}
    StrCpy $R9 ""
  ${EndIf}

  ; The details list names the steps, not each of the program's pictures.
  ; The program folder, wherever it was chosen, is the administrators' before anything is copied.
  ${GetParent} "$INSTDIR" $1
  CreateDirectory "$1"
  !insertmacro SecureFolderOrStop "$INSTDIR" "${SDDL_USERS_READ}"
  !insertmacro SecureFolderOrStop "$DataDir" "${SDDL_USERS_READ}"
  !insertmacro SecureFolderOrStop "$DataDir\Backups" "${SDDL_ADMINS_ONLY}"

  DetailPrint "Copying the program files to $INSTDIR..."
  SetDetailsPrint textonly
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File /r "${STAGE}/program/*"

  ${If} ${FileExists} "$TorkDir\Tork3.dll"
    StrCpy $R7 1
  ${Else}
    StrCpy $R7 0
  ${EndIf}
  ${If} ${FileExists} "$TorkDir\Velmora_Update3.exe"
    StrCpy $R8 1
  ${Else}
    StrCpy $R8 0
  ${EndIf}
  ; Shared with the maker's other products: a newer copy that one of them brought stays.
  SetOutPath "$TorkDir"
  SetOverwrite ifnewer
  File /r "${STAGE}/tork3/*"
  SetOverwrite on
  SetDetailsPrint both
  DetailPrint "Copying the ${MAKER} update system to $TorkDir..."
  ${If} $R9 == ""
    !insertmacro AddSharedReference "$TorkDir\Tork3.dll" $R7
    !insertmacro AddSharedReference "$TorkDir\Velmora_Update3.exe" $R8
  ${Else}
    ; A count lost since the first installation comes back as this product's own.
    ClearErrors
    ReadRegDWORD $0 HKLM "${SHARED_KEY}" "$TorkDir\Tork3.dll"
    ${If} ${Errors}
      !insertmacro AddSharedReference "$TorkDir\Tork3.dll" 0
      !insertmacro AddSharedReference "$TorkDir\Velmora_Update3.exe" 0
    ${EndIf}
  ${EndIf}

  ; The extension database is the product's and is replaced; the ignore list and the history
  ; are the user's and are only written where there are none yet.
  SetOutPath "$DataDir"
  File "${STAGE}/data/kv_db.db"
  SetOverwrite off
  File "${STAGE}/data/kv_ignore.db"
  File "${STAGE}/data/kv_history.db"
  SetOverwrite on

  ; The hand-over values that install mode reads.
  WriteRegStr HKLM "${HANDOVER_KEY}" "STARTUP_LOGIN" "$StartupLogin"
  WriteRegStr HKLM "${HANDOVER_KEY}" "SCHEDULED_SCAN" "$ScheduledScan"
  ${If} ${Silent}
    WriteRegDWORD HKLM "${HANDOVER_KEY}" "Silent" 1
  ${Else}
    WriteRegDWORD HKLM "${HANDOVER_KEY}" "Silent" 0
  ${EndIf}
  ; This installer's own file name: one saved as "KavendorSetup_pdf_2.exe" makes the first start
  ; scan ".pdf".
  WriteRegStr HKCU "${SETTINGS_KEY}" "SearchedExtension" "$EXEFILE"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Kavendor.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINST_KEY}" "URLInfoAbout" "https://www.velmora.com/"
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0

  DetailPrint "Setting up the weekly update check..."
  ExecWait '"$TorkDir\Velmora_Update3.exe" -AddTask' $0
  DetailPrint "Setting up ${PRODUCT}..."
  ExecWait '"$INSTDIR\Kavendor.exe" -install' $0
SectionEnd

; ---------------------------------------------------------------- uninstaller


; The shell hook's saved command stays beside the restored one after "-uninstall"; once the two
; agree it is of no use any more.
!macro ForgetHookBackup key
  ClearErrors
  ReadRegStr $0 HKCR "${key}" "Kavendor.old"
  ${IfNot} ${Errors}
    ReadRegStr $1 HKCR "${key}" ""
    ${If} $1 == $0
      DeleteRegValue HKCR "${key}" "Kavendor.old"
    ${EndIf}
  ${EndIf}
!macroend

Section "un.${PRODUCT}" UnSectionProgram
  SectionIn RO
  DetailPrint "Closing ${PRODUCT}..."
  ${If} ${FileExists} "$INSTDIR\Kavendor.exe"
    ExecWait '"$INSTDIR\Kavendor.exe" -shutdown'
    Push "${MAIN_MUTEX}"
    Call un.WaitUntilMutexGone
    DetailPrint "Removing the scheduled scans and the shell entries..."
    ExecWait '"$INSTDIR\Kavendor.exe" -uninstall'
  ${EndIf}
  ; The program writes its shell hooks to the 64-bit registry on 64-bit Windows.
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !else
    ${If} ${RunningX64}
      SetRegView 64
    ${EndIf}
  !endif
  !insertmacro ForgetHookBackup "Unknown\shell\openas\command"
  !insertmacro ForgetHookBackup "Unknown\shell\opendlg\command"
  SetRegView lastused

  ; The update front-end and its library stay while another product of the maker uses them.
  !insertmacro ReleaseSharedReference "$TorkDir\Velmora_Update3.exe"
  !insertmacro ReleaseSharedReference "$TorkDir\Tork3.dll"
  ${If} $0 == 0
    DetailPrint "Removing the ${MAKER} update system..."
    Call un.CloseUpdateFrontEnd
    ${If} ${FileExists} "$TorkDir\Velmora_Update3.exe"
      ExecWait '"$TorkDir\Velmora_Update3.exe" -DeleteTask'
    ${EndIf}
    SetDetailsPrint textonly
    Delete "$TorkDir\Velmora_Update3.exe"
    Delete "$TorkDir\Tork3.dll"
    RMDir /r "$TorkDir\Images"
    SetDetailsPrint both
    RMDir "$TorkDir"
    RMDir "$TorkDir\.."
    DeleteRegKey HKCU "${TORK_SETTINGS_KEY}"
  ${EndIf}

  ; The program folder: only what Setup and the program put there.
  DetailPrint "Removing the program files from $INSTDIR..."
  SetDetailsPrint textonly
  Delete "$INSTDIR\Kavendor.exe"
  Delete "$INSTDIR\Kavendor_noapp.exe"
  Delete "$INSTDIR\settings.xml"
  Delete "$INSTDIR\ExtensionDump.txt"
  Delete "$INSTDIR\ErrorDump.txt"
  RMDir /r "$INSTDIR\Images"
  RMDir /r "$INSTDIR\html"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetDetailsPrint both

  ; The databases; the backups (undo files) only when asked, below.
  Delete "$DataDir\kv_db.db"
  Delete "$DataDir\kv_ignore.db"
  Delete "$DataDir\kv_history.db"
  Delete "$DataDir\kv_db.db-journal"
  Delete "$DataDir\kv_ignore.db-journal"
  Delete "$DataDir\kv_history.db-journal"

  DeleteRegKey HKLM "${HANDOVER_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${MAKER}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${MAKER}"
SectionEnd

Section /o "un.Backups of repaired associations (undo files)" UnSectionBackups
  ; Only the undo files directly in the folder, and never through a junction or symbolic link:
  ; a linked folder or file is left alone (FILE_ATTRIBUTE_REPARSE_POINT 0x400).
  System::Call 'kernel32::GetFileAttributesW(w "$DataDir\Backups") i .r1'
  IntOp $2 $1 & 0x400
  ${If} $1 != -1
  ${AndIf} $2 == 0
    FindFirst $3 $4 "$DataDir\Backups\*.reg"
    ${DoWhile} $4 != ""
      System::Call 'kernel32::GetFileAttributesW(w "$DataDir\Backups\$4") i .r1'
      IntOp $2 $1 & 0x410
      ${If} $1 != -1
      ${AndIf} $2 == 0
        Delete "$DataDir\Backups\$4"
      ${EndIf}
      FindNext $3 $4
    ${Loop}
    FindClose $3
    RMDir "$DataDir\Backups"
  ${EndIf}
SectionEnd

Section "-un.Finish"
  ; An empty undo folder (Setup and the program make it) goes; one with files stays.
  RMDir "$DataDir\Backups"
  RMDir "$DataDir"
  ; Last: the entry in Add/Remove Programs goes once everything else is gone.
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

; (After the sections: it selects one of them.)
Function un.onInit
  !insertmacro SetFolders
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "Uninstalling ${PRODUCT} needs administrator rights. Please run it as an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DELETEUNDO" $R1
  IfErrors keepBackups
    !insertmacro SelectSection ${UnSectionBackups}
  keepBackups:
FunctionEnd
