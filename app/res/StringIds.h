#pragma once
// Ids of the main program's own strings (app/res/Strings.rc); the windows' strings are the user
// interface's (ui/res/FrameStringIds.h), included here for the program's code.
// Several texts are printf formats (%s, %d): fill them as formats, never pass
// registry or user text as the format itself.

#include "../../ui/res/FrameStringIds.h"

// Start-up: single-instance mutex and administrator check
#define IDS_MUTEX_NAME     128
#define IDS_ADMIN_REQUIRED 323

// Start-up: the data folder that cannot be made the administrators' (format: folder, reason)
#define IDS_DATA_FOLDER_REFUSED      330
#define IDS_DATA_FOLDER_IS_LINK      331
#define IDS_DATA_FOLDER_NOT_FOLDER   332
#define IDS_DATA_FOLDER_NOT_CREATED  333
#define IDS_DATA_FOLDER_NOT_REPAIRED 334

// Shell integration: verb of the right-click scan entry (also its registry key name)
#define IDS_RIGHTCLICK_VERB 322

// Message box: standard button and check box captions, default caption
#define IDS_XMB_ABORT           26001
#define IDS_XMB_CANCEL          26002
#define IDS_XMB_CONTINUE        26003
#define IDS_XMB_DONT_ASK_AGAIN  26004
#define IDS_XMB_DONT_SHOW_AGAIN 26005
#define IDS_XMB_HELP            26006
#define IDS_XMB_IGNORE          26007
#define IDS_XMB_IGNORE_ALL      26008
#define IDS_XMB_NO              26009
#define IDS_XMB_NO_TO_ALL       26010
#define IDS_XMB_OK              26011
#define IDS_XMB_REPORT          26012
#define IDS_XMB_RETRY           26013
#define IDS_XMB_SKIP            26014
#define IDS_XMB_SKIP_ALL        26015
#define IDS_XMB_TRY_AGAIN       26016
#define IDS_XMB_YES             26017
#define IDS_XMB_YES_TO_ALL      26018
#define IDS_XMB_DONT_TELL_AGAIN 26019
#define IDS_XMB_ERROR           26020
