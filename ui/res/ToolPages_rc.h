#pragma once
// Dialog and control ids of the tool pages (ui/res/ToolPages.rc). Plain defines, read by the
// resource compiler and by the code alike. A page's template id is also its child id in the frame.

// The introduction text at the top of every tool page (Manage and Monitor too).
#define IDC_TOOL_INTRO            1100

// Ignore page
#define IDD_IGNORE                286
#define IDC_IGNORE_REMOVE_ALL     1035
#define IDC_IGNORE_REMOVE         1042

// History page
#define IDD_HISTORY               319
#define IDC_HISTORY_CLEAR_ALL     1030
#define IDC_HISTORY_LIST          1031
#define IDC_HISTORY_RESTORE       1032

// Schedule page
#define IDD_SCHEDULE              150
#define IDC_SCHEDULE_LIST         151
#define IDC_SCHEDULE_NEW          152
#define IDC_SCHEDULE_DELETE       154
#define IDC_SCHEDULE_EDIT         160
