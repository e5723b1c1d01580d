#pragma once
// The front-end's values in the settings key it shares with the update library
// (HKEY_CURRENT_USER\Software\Velmora\Tork3\Settings): "CloseUpdateWindow", "WindowPlacement" and
// "LastUpdate". Every read falls back to the default when the key or value is missing or malformed.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

inline constexpr wchar_t kUpdateSettingsKey[] = L"Software\\Velmora\\Tork3\\Settings";
// Shortest time between two showings of the window without "-fs".
inline constexpr int64_t kUpdateShowIntervalSeconds = 43200;

class CUpdateSettings {
public:
    // Tests pass a sandbox root; the program uses the current user's.
    explicit CUpdateSettings(HKEY root = HKEY_CURRENT_USER, std::wstring keyPath = kUpdateSettingsKey);

    // The check box: on when the value is absent or unreadable.
    bool ReadCloseUpdateWindow() const;
    void WriteCloseUpdateWindow(bool close) const;
    // The saved window placement, when a whole one is stored.
    std::optional<WINDOWPLACEMENT> ReadWindowPlacement() const;
    // What the closed window leaves behind: its placement and the time it closed.
    void SaveOnClose(const WINDOWPLACEMENT& placement, int64_t nowSeconds) const;
    // Whether a start without "-fs" shows the window at `nowSeconds` (seconds since 1970).
    bool ShouldShowWindow(int64_t nowSeconds) const;

private:
    HKEY m_hRoot;
    std::wstring m_strKeyPath;
};

// Seconds since 1970 (UTC), as "LastUpdate" holds them.
int64_t CurrentUnixSeconds();
