#pragma once
// Dialog and control ids of the list of saved associations to restore (ui/res/RestoreDlg.rc).
#define IDD_RESTORE               320
#define IDC_RESTORE_TEXT          1201
#define IDC_RESTORE_LIST          1202
