#pragma once
// Dialog and control ids of the scan pages (ui/res/ScanPages.rc). Plain defines, read by the
// resource compiler and by the code alike. A page's template id is also its child id in the frame.

// Home page
#define IDD_HOME                  130
#define IDC_HOME_START            1001
#define IDC_HOME_TEXT1            1008
#define IDC_HOME_FILTER           1009
#define IDC_HOME_TEXT2            1031

// Scanning page
#define IDD_SCANNING              287
#define IDC_SCAN_CANCEL           1034
#define IDC_SCAN_CURRENT          1038
#define IDC_SCAN_CURRENT_CAPTION  1039
#define IDC_SCAN_STATUS_CAPTION   1040
#define IDC_SCAN_COUNT_CAPTION    1041
#define IDC_SCAN_STATUS           1042
#define IDC_SCAN_COUNT            1044
#define IDC_SCAN_ELAPSED_CAPTION  1046
#define IDC_SCAN_ELAPSED          1047
#define IDC_SCAN_MARQUEE          1048
// Created by the page itself.
#define IDC_SCAN_ANIMATION        1050
#define IDC_SCAN_OUTPUT           9879

// Scan results page
#define IDD_SCAN_RESULTS          290
#define IDC_RESULTS_FIX           1032
#define IDC_RESULTS_CANCEL        1034
#define IDC_RESULTS_SAVE          1035
