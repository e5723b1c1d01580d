#pragma once
// Dialog and control ids of the Manage and Monitor pages (ui/res/ManagePages.rc); their introduction
// text is IDC_TOOL_INTRO (ToolPages_rc.h). A page's template id is also its child id in the frame.

// Manage page
#define IDD_MANAGE                292
#define IDC_MANAGE_FILTER_CAPTION 1003
#define IDC_MANAGE_FILTER         1004
#define IDC_MANAGE_REFRESH        1005

// Monitor page
#define IDD_MONITOR               295
