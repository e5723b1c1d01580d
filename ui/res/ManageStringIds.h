#pragma once
// Ids of the Manage and Monitor pages' own strings (ui/res/ManageStrings.rc). Several are
// printf formats (%s): fill them as formats, never pass registry or user text as the format.

// Change Association dialog: what was wrong with a chosen program
#define IDS_CHANGE_LNK_UNRESOLVED  2201
#define IDS_CHANGE_LNK_TARGET_GONE 2202
#define IDS_CHANGE_NOT_PROGRAM     2203
#define IDS_CHANGE_PATH_QUOTES     2204
#define IDS_CHANGE_PATH_TOO_LONG   2205
#define IDS_CHANGE_FILE_MISSING    2206

// Manage page: the outcome of a change that did not go through
#define IDS_CHANGE_INVALID_REQUEST 2210
#define IDS_CHANGE_PROGRAM_MISSING 2211
#define IDS_CHANGE_BACKUP_FAILED   2212
#define IDS_CHANGE_WRITE_FAILED    2213
#define IDS_CHANGE_REPAIR_RUNNING  2214
#define IDS_CHANGE_EXTENSION_GONE  2215

// Monitor page: an applied change that could not be written
#define IDS_MONITOR_APPLY_FAILED   2220
