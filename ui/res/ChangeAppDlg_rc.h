#pragma once
// Dialog and control ids of the Change Association dialog (ui/res/ChangeAppDlg.rc).
#define IDD_CHANGE_APP            310
#define IDC_CHANGE_LIST           1000
#define IDC_CHANGE_EXTENSION      1001
#define IDC_CHANGE_ICON           1002
#define IDC_CHANGE_BROWSE         1006
#define IDC_CHANGE_FIND_NEW       1007
