#pragma once
// Ids of the texts of the main window and its scan pages that the shared string table lacks
// (ui/res/ScanStrings.rc).
#define IDS_SCAN_STATUS_ALL       14200
#define IDS_SCAN_STATUS_ANALYZING 14201
#define IDS_SCAN_FAILED           14202
#define IDS_INSTALLATION_ERROR    14203
#define IDS_SAVE_REPORT           14204
#define IDS_SCAN_STATUS_DONE      14205
