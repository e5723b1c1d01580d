#pragma once
// The program's icon in the taskbar's notification area. It watches its owner window (the main
// frame) through hooks rather than the frame's own message handling, so it works with any window:
// the callback message, the shell's "TaskbarCreated" broadcast and the retry timer of a failed
// add reach the icon whatever the window does with them.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "ui/SubclassWnd.h"
#include "ui/res/TrayMenu_rc.h"

namespace store {
class CProfile;
}

class CTrayIcon;

// Retry of a failed add, on the owner window.
constexpr UINT_PTR kTrayRetryTimer = 1035;
constexpr UINT kTrayRetryMs = 2000;

class CTrayHook : public CSubclassWnd {
public:
    explicit CTrayHook(CTrayIcon* owner) : m_pOwner(owner) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTrayIcon* m_pOwner;
};

class CTrayIcon {
public:
    using NotifyFunction = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);

    CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;
    virtual ~CTrayIcon();

    // Owner window = `window`, callback message WM_TRAY_NOTIFY; hooks the window and, when its
    // top-level parent is another window, that parent too.
    bool Attach(HWND window);
    void Detach();
    // Shows, changes (`icon` given) or removes (`icon` null) the icon; `tooltip` null keeps the
    // current one. Returns the shell's success.
    bool SetIcon(HICON icon, const wchar_t* tooltip);
    bool ShowBalloon(const wchar_t* title, const wchar_t* text);
    void SetMenu(UINT menuId, UINT defaultPosition) {
        m_nMenuId = menuId;
        m_nDefaultItem = defaultPosition;
    }

    // The frame's refresh: icon and tooltip from "OUTDATED_COUNT" of `settings`; a failed add
    // arms timer 1035 of the owner window, whose tick repeats the refresh until it succeeds.
    // `resources` holds icons 313 and 314 and strings 269 and 128.
    bool Refresh(const store::CProfile& settings, HINSTANCE resources = nullptr);

    virtual LRESULT OnTrayNotification(WPARAM id, LPARAM event);
    virtual LRESULT OnTaskbarCreated();

    HWND GetOwner() const { return m_nid.hWnd; }
    HICON GetShownIcon() const { return m_hShownIcon; }
    std::wstring GetTooltip() const { return m_nid.szTip; }
    UINT GetMenuId() const { return m_nMenuId; }
    // The shell call; tests put a recorder in its place.
    void SetNotifyFunction(NotifyFunction function) { m_pfnNotify = function ? function : &::Shell_NotifyIconW; }

    static UINT TaskbarCreatedMessage();

private:
    friend class CTrayHook;
    void OnRetryTimer();

    NOTIFYICONDATAW m_nid{};
    HICON m_hShownIcon = nullptr;  // shared resource icon: not destroyed
    UINT m_nMenuId = IDR_TRAY_MENU;
    UINT m_nDefaultItem = 0;
    CTrayHook m_hook{this};
    CTrayHook m_parentHook{this};
    NotifyFunction m_pfnNotify = &::Shell_NotifyIconW;
    const store::CProfile* m_pSettings = nullptr;
    HINSTANCE m_hResources = nullptr;
};
