#pragma once
// Dialog and control ids of the options dialog (app/res/KVOptions.rc); each check box is named
// after the setting it shows.
#define IDD_KV_OPTIONS            318
#define IDC_OPT_RIGHTCLICK        1024  // "RightClickScan"
#define IDC_OPT_UNKNOWNHOOK       1025  // "UseUnknownHook"
#define IDC_OPT_RUNATSTART        1026  // "RunAtSystemStart"
#define IDC_OPT_MINIMIZE          1036  // "MinimizeOnExit"
#define IDC_OPT_CONFIRMEXIT       1037  // "ConfirmExit"
