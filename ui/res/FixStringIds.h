#pragma once
// Ids of the repair pages', the details page's, the About page's and the report saver's own
// strings (ui/res/FixStrings.rc). Several are printf formats: fill them as formats, never pass
// registry or user text as the format itself.

// Extension details page without the browser control: labels and what each problem was
#define IDS_EXT_FALLBACK_TITLE      27001
#define IDS_EXT_LABEL_EXTENSION     27002
#define IDS_EXT_LABEL_CATEGORY      27003
#define IDS_EXT_LABEL_PROBLEM       27004
#define IDS_EXT_LABEL_REPAIR        27005
#define IDS_EXT_LABEL_PROGRAMS      27006
#define IDS_EXT_NO_PROGRAMS         27007
#define IDS_EXT_LOOKUP_LINK         27008
#define IDS_EXT_POSITION            27009
#define IDS_EXT_PROBLEM_NONE        27010
#define IDS_EXT_PROBLEM_DEFAULT     27011
#define IDS_EXT_PROBLEM_CHOICE      27012
#define IDS_EXT_PROBLEM_CLASSES_OW  27013
#define IDS_EXT_PROBLEM_USER_OW     27014
#define IDS_EXT_PROBLEM_NO_APP      27015
#define IDS_EXT_REPAIR_NONE         27016
#define IDS_EXT_REPAIR_FIXED        27017
#define IDS_EXT_REPAIR_OPENWITH     27018
#define IDS_EXT_REPAIR_PARTIAL      27019
#define IDS_EXT_REPAIR_NEEDS_APP    27020
#define IDS_EXT_REPAIR_SEARCHED     27021
#define IDS_EXT_OPEN_FAILED         27022

// Repair progress page
#define IDS_FIXING_ITEMS            27030
#define IDS_FIX_SCAN_ERROR          27031
#define IDS_FIX_INSTALL_BROKEN      27032

// Repair results page: a repair that was not made, or only partly
#define IDS_GROUP_NOT_REPAIRED      27060
#define IDS_ROW_NOT_REPAIRED        27061
#define IDS_ROW_NOT_REPAIRED_INFO   27062
#define IDS_REPAIR_NOT_MADE         27063
#define IDS_REPAIR_PARTIAL          27064
#define IDS_BACKUP_UNREADABLE       27065
#define IDS_FIX_REFUSED             27066

// About page
#define IDS_ABOUT_VERSION           27040
#define IDS_ABOUT_WEBSITE_LINK      27041
#define IDS_ABOUT_UPDATES_MISSING   27042

// Save report
#define IDS_REPORT_FILTER           27050
#define IDS_REPORT_DEFAULT_NAME     27051
#define IDS_REPORT_SAVE_FAILED      27052
#define IDS_REPORT_SAVE_TITLE       27053
