#pragma once
// Resource ids of the update front-end.
#define IDI_UPDATE 107
#define IDD_UPDATE 129
#define IDC_UPDATE_LIST 1001
#define IDC_STOP_START 1003
#define IDC_CLOSE_AFTER_UPDATE 1005
#define IDC_OPTIONS 1007
#define IDC_LOGO 1017
// Progress bars laid over the list: one per row, id = IDC_PROGRESS_BAR_BASE + row.
#define IDC_PROGRESS_BAR_BASE 0x8000
