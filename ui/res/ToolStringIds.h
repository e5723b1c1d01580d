/*
 * Plain numeric ids from 2400 to 2415, with no gaps, that the string table and the code share. A
 * new undo string needs an id that is not already in use, such as 2416.
 */
#pragma once
// Strings of the History page's undo (restoring saved associations).
#define IDS_RESTORE_NONE          2400
#define IDS_RESTORE_CONFIRM       2401
#define IDS_RESTORE_DONE          2402
#define IDS_RESTORE_MISSING       2403
#define IDS_RESTORE_DAMAGED       2404
#define IDS_RESTORE_WRITE_FAILED  2405
#define IDS_RESTORE_BUSY          2406
#define IDS_RESTORE_KIND_REPAIR   2407
#define IDS_RESTORE_KIND_CHANGE   2408
#define IDS_RESTORE_UNREADABLE    2409
#define IDS_RESTORE_NO_EXTENSIONS 2410
#define IDS_RESTORE_COL_SAVED     2411
#define IDS_RESTORE_COL_KIND      2412
#define IDS_RESTORE_COL_EXTS      2413
#define IDS_RESTORE_TITLE         2414
#define IDS_RESTORE_ENGINE_MISSING 2415
