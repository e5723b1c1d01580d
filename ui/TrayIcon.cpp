/*
 * Keeps one notification-area icon in step with the shell through Shell_NotifyIconW, or the
 * replacement call set for tests. Attach hooks the owner window, and its top-level ancestor, so
 * CTrayHook forwards the callback message, the shell's restart broadcast and the retry timer.
 * Refresh picks the icon and tooltip from the outdated count and passes them to SetIcon, which
 * uses m_hShownIcon to choose between add, modify and delete. A failed add arms a timer whose tick
 * reruns Refresh with the settings and module it last saw.
 */
#include "ui/TrayIcon.h"

#include <cwchar>

#include "ui/FrameMessages.h"
#include "win/Profile.h"
#include "win/UniqueHandle.h"

namespace {

constexpr UINT kIconId = 0;
constexpr UINT kTipTooltipChars = 128;
constexpr UINT kStringProblemsTip = 269;
constexpr UINT kStringPlainTip = 128;

// With a zero buffer length, LoadStringW stores a pointer to the read-only resource text, which is
// not null-terminated, so the returned length bounds the copy; a missing string gives an empty
// result.
std::wstring LoadText(HINSTANCE module, UINT id) {
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// Copies at most N-1 characters and always terminates, so a 200-character tooltip keeps 127 in
// szTip; null copies an empty string.
template <size_t N>
void CopyBounded(wchar_t (&target)[N], const wchar_t* text) {
    std::wcsncpy(target, text ? text : L"", N - 1);
    target[N - 1] = L'\0';
}

}  // namespace

LRESULT CTrayHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Checked against the hooked window so that the top-level parent's hook never answers the
    // callback message.
    if (message == m_pOwner->m_nid.uCallbackMessage && GetHwnd() == m_pOwner->m_nid.hWnd) {
        m_pOwner->OnTrayNotification(wParam, lParam);
    } else if (message == CTrayIcon::TaskbarCreatedMessage()) {
        m_pOwner->OnTaskbarCreated();
    } else if (message == WM_TIMER && wParam == kTrayRetryTimer && GetHwnd() == m_pOwner->m_nid.hWnd) {
        // The retry of a failed add is the icon's own business: the frame never sees it.
        m_pOwner->OnRetryTimer();
        return 0;
    }
    return Default(message, wParam, lParam);
}

CTrayIcon::CTrayIcon() {
    // Up to and including guidItem: the size every supported system accepts.
    m_nid.cbSize = NOTIFYICONDATAW_V3_SIZE;
    m_nid.uID = kIconId;
}

CTrayIcon::~CTrayIcon() {
    if (m_hShownIcon) {
        // Keeps only NIF_TIP and NIF_MESSAGE, dropping NIF_ICON, before the delete.
        m_nid.uFlags &= NIF_TIP | NIF_MESSAGE;
        m_pfnNotify(NIM_DELETE, &m_nid);
        m_hShownIcon = nullptr;
    }
    if (m_nid.hWnd) ::KillTimer(m_nid.hWnd, kTrayRetryTimer);
    Detach();
}

UINT CTrayIcon::TaskbarCreatedMessage() {
    // Registered on the first call and reused for the life of the process.
    static const UINT message = ::RegisterWindowMessageW(kTaskbarCreatedMessageName);
    return message;
}

bool CTrayIcon::Attach(HWND window) {
    if (!window || !::IsWindow(window)) return false;
    // Drops earlier hooks so the icon watches only the new window.
    Detach();
    TaskbarCreatedMessage();
    m_nid.hWnd = window;
    m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
    if (!m_hook.HookWindow(window)) return false;
    HWND topLevel = ::GetAncestor(window, GA_ROOT);
    if (topLevel && topLevel != window) m_parentHook.HookWindow(topLevel);
    return true;
}

void CTrayIcon::Detach() {
    m_parentHook.Unhook();
    m_hook.Unhook();
}

bool CTrayIcon::SetIcon(HICON icon, const wchar_t* tooltip) {
    DWORD operation = NIM_ADD;
    m_nid.uFlags = 0;
    if (icon) {
        // An icon already shown is modified; otherwise, including after a delete or a failed call,
        // it is added.
        operation = m_hShownIcon ? NIM_MODIFY : NIM_ADD;
        m_hShownIcon = icon;
        m_nid.hIcon = icon;
        m_nid.uFlags |= NIF_ICON;
    } else {
        // Removing an icon that is not shown succeeds without calling the shell.
        if (!m_hShownIcon) return true;
        operation = NIM_DELETE;
    }
    if (tooltip) CopyBounded(m_nid.szTip, tooltip);
    // The flag follows the stored text, so a null tooltip resends the previous one.
    if (m_nid.szTip[0]) m_nid.uFlags |= NIF_TIP;
    if (m_nid.uCallbackMessage && m_nid.hWnd) m_nid.uFlags |= NIF_MESSAGE;
    const BOOL ok = m_pfnNotify(operation, &m_nid);
    if (operation == NIM_DELETE || !ok) {
        // Forgotten, so that the next call adds it again.
        m_hShownIcon = nullptr;
    }
    return ok != FALSE;
}

bool CTrayIcon::ShowBalloon(const wchar_t* title, const wchar_t* text) {
    // A copy whose only flag is NIF_INFO, so the icon, tip and callback stay unchanged.
    NOTIFYICONDATAW balloon = m_nid;
    balloon.uFlags = NIF_INFO;
    balloon.uTimeout = 90000;
    balloon.dwInfoFlags = NIIF_WARNING;
    CopyBounded(balloon.szInfo, text);
    CopyBounded(balloon.szInfoTitle, title);
    return m_pfnNotify(NIM_MODIFY, &balloon) != FALSE;
}

bool CTrayIcon::Refresh(const store::CProfile& settings, HINSTANCE resources) {
    m_pSettings = &settings;
    m_hResources = resources ? resources : ::GetModuleHandleW(nullptr);
    // Count 3 fills string 269 with 3 and picks IDI_TRAY_PROBLEMS; count 0 loads string 128 and
    // picks IDI_TRAY_OK.
    const UINT count = settings.GetInt(L"OUTDATED_COUNT", 0);
    std::wstring tooltip;
    if (count != 0) {
        // Our own resource's format, filled with a number.
        const std::wstring format = LoadText(m_hResources, kStringProblemsTip);
        // The buffer is twice the tip's length, and CopyBounded later cuts the text to fit szTip.
        wchar_t text[kTipTooltipChars * 2];
        std::swprintf(text, sizeof text / sizeof text[0], format.c_str(), static_cast<int>(count));
        tooltip = text;
    } else {
        tooltip = LoadText(m_hResources, kStringPlainTip);
    }
    const UINT iconId = count >= 1 ? IDI_TRAY_PROBLEMS : IDI_TRAY_OK;
    // LR_SHARED leaves the icon to the system, so nothing here destroys it.
    auto icon = static_cast<HICON>(::LoadImageW(m_hResources, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                LR_SHARED));
    if (SetIcon(icon, tooltip.c_str())) {
        // Success resets the menu to the tray menu, with position 0 as its default.
        SetMenu(IDR_TRAY_MENU, 0);
        return true;
    }
    // Each failure rearms the owner's retry timer for kTrayRetryMs.
    if (m_nid.hWnd) {
        ::KillTimer(m_nid.hWnd, kTrayRetryTimer);
        ::SetTimer(m_nid.hWnd, kTrayRetryTimer, kTrayRetryMs, nullptr);
    }
    return false;
}

void CTrayIcon::OnRetryTimer() {
    ::KillTimer(m_nid.hWnd, kTrayRetryTimer);
    if (m_pSettings) Refresh(*m_pSettings, m_hResources);
}

LRESULT CTrayIcon::OnTrayNotification(WPARAM id, LPARAM event) {
    // Events for any other icon id on the same window are ignored.
    if (id != m_nid.uID) return 0;
    const UINT code = LOWORD(event);
    HWND owner = m_nid.hWnd;
    if (code == WM_RBUTTONUP) {
        const win::UniqueMenu menu{::LoadMenuW(m_hResources ? m_hResources : ::GetModuleHandleW(nullptr),
                                               MAKEINTRESOURCEW(m_nMenuId))};
        if (!menu) return 0;
        if (HMENU popup = ::GetSubMenu(menu.get(), 0)) {
            ::SetMenuDefaultItem(popup, m_nDefaultItem, TRUE);
            POINT cursor{};
            ::GetCursorPos(&cursor);
            ::SetForegroundWindow(owner);
            ::TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, owner, nullptr);
            // Lets the menu close when the user clicks elsewhere.
            ::PostMessageW(owner, WM_NULL, 0, 0);
        }
    } else if (code == WM_LBUTTONDBLCLK) {
        ::SendMessageW(owner, WM_COMMAND, ID_TRAY_RESTORE, 0);
    }
    return 0;
}

LRESULT CTrayIcon::OnTaskbarCreated() {
    HICON icon = m_hShownIcon;
    // Clearing the shown icon makes SetIcon add it again to the restarted taskbar with the kept
    // tooltip; if no icon was shown, nothing is added.
    m_hShownIcon = nullptr;
    SetIcon(icon, nullptr);
    return 0;
}
