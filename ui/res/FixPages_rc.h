#pragma once
// Dialog and control ids of the pages after a scan (ui/res/FixPages.rc). Plain defines, read by the
// resource compiler and by the code alike. A page's template id is also its child id in the frame.

// Repair progress page
#define IDD_FIX_PROGRESS              293
#define IDC_FIXING_CANCEL             1034
#define IDC_FIXING_STATUS_CAPTION     1040
#define IDC_FIXING_STATUS             1042
#define IDC_FIXING_ELAPSED_CAPTION    1046
#define IDC_FIXING_ELAPSED            1047
#define IDC_FIXING_PROGRESS           1048
// Created by the page itself.
#define IDC_FIXING_ANIMATION          1049

// Repair results page
#define IDD_FIX_RESULTS               294
#define IDC_FIXED_FIND_SOFTWARE       1032
#define IDC_FIXED_DONE                1034
#define IDC_FIXED_TRY_AGAIN           1035

// Extension details page
#define IDD_EXT_DETAILS               296
#define IDC_EXT_BACK                  1001
#define IDC_EXT_NEXT                  1002
#define IDC_EXT_CANCEL                1034
#define IDC_EXT_TITLE                 1100
#define IDC_EXT_EXTENSION_CAPTION     1101
#define IDC_EXT_CATEGORY_CAPTION      1102
#define IDC_EXT_PROBLEM_CAPTION       1103
#define IDC_EXT_REPAIR_CAPTION        1104
#define IDC_EXT_PROGRAMS_CAPTION      1105
#define IDC_EXT_POSITION              1106
#define IDC_EXT_EXTENSION             1111
#define IDC_EXT_CATEGORY              1112
#define IDC_EXT_PROBLEM               1113
#define IDC_EXT_REPAIR                1114
#define IDC_EXT_PROGRAMS              1115
// Created by the page itself: the web browser control, and the command its "app:retry" address sends.
#define IDC_EXT_BROWSER               987
#define ID_EXT_RETRY                  1801

// About page
#define IDD_ABOUT                     291
#define IDC_ABOUT_TECH_SUPPORT        1001
#define IDC_ABOUT_CHECK_FOR_UPDATES   1007
#define IDC_ABOUT_PRODUCT_NAME        1010
#define IDC_ABOUT_VERSION             1011
#define IDC_ABOUT_COMPANY             1012
#define IDC_ABOUT_UPDATE_OPTIONS      1128
