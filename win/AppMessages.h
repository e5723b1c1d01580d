#pragma once
// The program's private window messages, all in one table, so that no two messages that can reach
// the same window share a number. Each folder owns a range; a new message takes the next free
// number of its folder's range. The numbers never change: some are sent by other processes (a
// second instance, the shell, the tests) and must mean the same in every build.
//
//   WM_APP + 0x001 .. 0x00F   update: the update front-end's window
//   WM_APP + 0x010 .. 0x01F   update/tork3sim: the development update library's window
//   WM_APP + 0x020 .. 0x02F   framework: every window and dialog the framework binds
//   WM_APP + 0x030 .. 0x03F   uikit
//   WM_APP + 0x040 .. 0x07F   ui
//   WM_APP + 0x130 .. 0x13F   monitor
//   WM_USER + 0x001 .. 0x2FF  ui: the main window (numbers other processes send, kept as they are)
//   WM_USER + 0x400 .. 0x4FF  uikit
//
// A number used twice within a range goes to windows that never receive each other's messages;
// the checks at the end hold each window's set distinct.
#include <windows.h>

#include <initializer_list>

namespace appmsg {
inline constexpr UINT kUpdateFirst = WM_APP + 0x001, kUpdateLast = WM_APP + 0x00F;
inline constexpr UINT kUpdateSimFirst = WM_APP + 0x010, kUpdateSimLast = WM_APP + 0x01F;
inline constexpr UINT kFrameworkFirst = WM_APP + 0x020, kFrameworkLast = WM_APP + 0x02F;
inline constexpr UINT kUikitFirst = WM_APP + 0x030, kUikitLast = WM_APP + 0x03F;
inline constexpr UINT kUiFirst = WM_APP + 0x040, kUiLast = WM_APP + 0x07F;
inline constexpr UINT kMonitorFirst = WM_APP + 0x130, kMonitorLast = WM_APP + 0x13F;
inline constexpr UINT kFrameFirst = WM_USER + 0x001, kFrameLast = WM_USER + 0x2FF;
inline constexpr UINT kUikitUserFirst = WM_USER + 0x400, kUikitUserLast = WM_USER + 0x4FF;
}  // namespace appmsg

// ---- update: the front-end's window ----
// Starts a new run when the Stop/Start button reads "Start"; answers 1.
inline constexpr UINT WM_UPDATE_ACTIVATE = WM_APP + 1;
// Places the progress bars over the list's "Progress" column.
inline constexpr UINT WM_UPDATE_LAYOUT_BARS = WM_APP + 2;

// ---- update/tork3sim: the development library's progress dialog ----
// A step of the simulated run, from the run's thread.
inline constexpr UINT WM_SIM_REPORT = WM_APP + 20;

// ---- framework: every bound window and dialog ----
// Posted (or sent) to a window whose task queue has something: run it. Carries nothing; from
// anybody else it runs only what the window's own queue holds.
inline constexpr UINT WM_FW_RUN_TASKS = WM_APP + 0x020;

// ---- uikit ----
// Posted by a result list to itself: lay out and redraw once for a burst of changes.
inline constexpr UINT WM_RESULTLIST_UPDATE = WM_APP + 0x31;
// Posted by a link field to its parent. wParam: the link's id.
inline constexpr UINT WM_LINK_CLICKED = WM_USER + 0x410;

// ---- ui ----
// To the scan results page: a row's action link was clicked.
inline constexpr UINT WM_KV_ROW_ACTION = WM_APP + 0x51;
// To the Manage page: reload (from any thread).
inline constexpr UINT WM_MANAGE_RELOAD_REQUEST = WM_APP + 0x51;
// To the repair results page: a list's column header was clicked. wParam: the list's kind.
inline constexpr UINT WM_FIXLIST_COLUMN_CLICK = WM_APP + 0x52;
// To the Manage page: the list's "change" link was clicked.
inline constexpr UINT WM_MANAGELIST_CHANGE_CLICKED = WM_APP + 0x52;
// To the Monitor page: the list's link was clicked.
inline constexpr UINT WM_MONITORLIST_LINK_CLICKED = WM_APP + 0x53;
// Sent (never posted) by the web browser control to its parent. wParam: the address
// (const wchar_t*), valid during the call.
inline constexpr UINT WM_HTML_DOCUMENT_COMPLETE = WM_APP + 0x7C;
// Sent by the web browser control to its parent. wParam: const HtmlNavigateError*, valid during
// the call.
inline constexpr UINT WM_HTML_NAVIGATE_ERROR = WM_APP + 0x7D;

// ---- ui: the main window, also reached from a second instance and the shell ----
// The notification-area icon's callback message.
inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 0x00A;
inline constexpr UINT WM_NEWS_CLOSED = WM_USER + 0x0C8;
// From a second instance: come to the front and scan.
inline constexpr UINT WM_SHOW_AND_SCAN = WM_USER + 0x28F;
// From a second instance: close.
inline constexpr UINT WM_REMOTE_CLOSE = WM_USER + 0x2BC;

// ---- monitor: the monitor's timer window ----
// Posted by a watcher: a watched key changed. wParam: the generation.
inline constexpr UINT KV_WM_MONITOR_CHANGED = WM_APP + 0x137;
// Sent just before the suspend counter returns to 0: compare once more while the writes of the
// suspended period still count as the program's own. Answer: 1 when compared.
inline constexpr UINT KV_WM_MONITOR_CATCH_UP = WM_APP + 0x138;
// Posted after the counter returned to 0 when that comparison could not run: compare without
// recording as soon as possible.
inline constexpr UINT KV_WM_MONITOR_RESUMED = WM_APP + 0x139;

// ---- registered by name ----
// The shell's broadcast after the taskbar was (re)created: the tray icon is added again.
inline constexpr wchar_t kTaskbarCreatedMessageName[] = L"TaskbarCreated";

// ---- system messages the compiler's headers lack ----
// Sent by the shell's drag and drop with WM_DROPFILES; not one of ours, named for the filter's tests.
#ifndef WM_COPYGLOBALDATA
#define WM_COPYGLOBALDATA 0x0049
#endif

// ---- checks ----
namespace appmsg {
constexpr bool In(UINT first, UINT last, std::initializer_list<UINT> messages) {
    for (UINT m : messages)
        if (m < first || m > last) return false;
    return true;
}
constexpr bool Distinct(std::initializer_list<UINT> messages) {
    for (auto a = messages.begin(); a != messages.end(); ++a)
        for (auto b = a + 1; b != messages.end(); ++b)
            if (*a == *b) return false;
    return true;
}
constexpr bool Disjoint(std::initializer_list<UINT> firstsAndLasts) {
    for (auto a = firstsAndLasts.begin(); a != firstsAndLasts.end(); a += 2)
        for (auto b = a + 2; b != firstsAndLasts.end(); b += 2)
            if (a[0] <= b[1] && b[0] <= a[1]) return false;
    return true;
}

static_assert(Disjoint({kUpdateFirst, kUpdateLast, kUpdateSimFirst, kUpdateSimLast, kFrameworkFirst, kFrameworkLast,
                        kUikitFirst, kUikitLast,
                        kUiFirst, kUiLast, kMonitorFirst, kMonitorLast, kFrameFirst, kFrameLast,
                        kUikitUserFirst, kUikitUserLast}),
              "the folders' ranges overlap");
static_assert(kFrameLast < kUikitUserFirst && kUikitUserLast < WM_APP, "a WM_USER range runs into WM_APP");
static_assert(kMonitorLast <= 0xBFFF, "a WM_APP range runs into registered messages");

// Each message lies in its folder's range.
static_assert(In(kUpdateFirst, kUpdateLast,
                 {WM_UPDATE_ACTIVATE, WM_UPDATE_LAYOUT_BARS}));
static_assert(In(kUpdateSimFirst, kUpdateSimLast, {WM_SIM_REPORT}));
static_assert(In(kFrameworkFirst, kFrameworkLast, {WM_FW_RUN_TASKS}));
static_assert(In(kUikitFirst, kUikitLast, {WM_RESULTLIST_UPDATE}));
static_assert(In(kUikitUserFirst, kUikitUserLast, {WM_LINK_CLICKED}));
static_assert(In(kUiFirst, kUiLast,
                 {WM_KV_ROW_ACTION, WM_MANAGE_RELOAD_REQUEST, WM_FIXLIST_COLUMN_CLICK,
                  WM_MANAGELIST_CHANGE_CLICKED, WM_MONITORLIST_LINK_CLICKED,
                  WM_HTML_DOCUMENT_COMPLETE, WM_HTML_NAVIGATE_ERROR}));
static_assert(In(kMonitorFirst, kMonitorLast,
                 {KV_WM_MONITOR_CHANGED, KV_WM_MONITOR_CATCH_UP, KV_WM_MONITOR_RESUMED}));
static_assert(In(kFrameFirst, kFrameLast,
                 {WM_TRAY_NOTIFY, WM_NEWS_CLOSED, WM_SHOW_AND_SCAN, WM_REMOTE_CLOSE}));

// The messages each window receives are distinct. Every window the framework binds receives
// WM_FW_RUN_TASKS. The pages and the update windows are dialogs: the dialog manager's own messages
// (DM_GETDEFID, DM_SETDEFID, DM_REPOSITION: WM_USER + 0..2) reach them too.
static_assert(Distinct({WM_FW_RUN_TASKS, WM_TRAY_NOTIFY, WM_NEWS_CLOSED, WM_SHOW_AND_SCAN, WM_REMOTE_CLOSE}),
              "main window");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_MANAGE_RELOAD_REQUEST,
                        WM_MANAGELIST_CHANGE_CLICKED}),
              "Manage page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_KV_ROW_ACTION}), "scan results page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_FIXLIST_COLUMN_CLICK}), "repair results page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_MONITORLIST_LINK_CLICKED}), "Monitor page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_HTML_DOCUMENT_COMPLETE, WM_HTML_NAVIGATE_ERROR,
                        WM_LINK_CLICKED}),
              "extension details page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_LINK_CLICKED}), "About page");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_UPDATE_ACTIVATE, WM_UPDATE_LAYOUT_BARS}),
              "update window");
static_assert(Distinct({WM_FW_RUN_TASKS, KV_WM_MONITOR_CHANGED, KV_WM_MONITOR_CATCH_UP, KV_WM_MONITOR_RESUMED}),
              "monitor's timer window");
static_assert(Distinct({WM_FW_RUN_TASKS, DM_GETDEFID, DM_SETDEFID, DM_REPOSITION, WM_SIM_REPORT}), "development library's dialog");
}  // namespace appmsg
