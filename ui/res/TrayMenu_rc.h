#pragma once
// Ids of the notification-area icon's resources: its menu (app/res/TrayMenu.rc) with the commands
// the main window handles, and its two icons (app/res/Kavendor.rc).
#define IDR_TRAY_MENU             186
#define ID_TRAY_MONITOR           32772
#define ID_TRAY_LAUNCH            32775
#define ID_TRAY_SCAN              32776
#define ID_TRAY_UPDATE            32777
#define ID_TRAY_EXIT              32778
// Sent by a double-click on the icon; no menu item.
#define ID_TRAY_RESTORE           32781

// The icons of the refresh: problems found, none found.
#define IDI_TRAY_PROBLEMS         313
#define IDI_TRAY_OK               314
