/*
 * Reads and writes the front-end's registry values under the root and key path given at
 * construction, opening the key again in every call. Reads fall back to their defaults; writes
 * create the key when it is missing and give up without a word when it cannot be made.
 * ShouldShowWindow compares the "LastUpdate" that SaveOnClose writes with the current time.
 */
#include "update/UpdateSettings.h"

#include <cstring>
#include <utility>

#include "win/RegKey.h"

CUpdateSettings::CUpdateSettings(HKEY root, std::wstring keyPath) : m_hRoot(root), m_strKeyPath(std::move(keyPath)) {}

bool CUpdateSettings::ReadCloseUpdateWindow() const {
    win::RegKey key;
    if (key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return true;
    auto value = key.ReadRaw(L"CloseUpdateWindow");
    // Unlike "LastUpdate", the type is not checked: any four-byte value counts, and anything else
    // gives the default of on.
    if (!value || value->data.size() != sizeof(DWORD)) return true;
    DWORD state = 0;
    std::memcpy(&state, value->data.data(), sizeof(state));
    return state != 0;
}

void CUpdateSettings::WriteCloseUpdateWindow(bool close) const {
    win::RegKey key;
    if (key.Create(m_hRoot, m_strKeyPath, KEY_SET_VALUE) != ERROR_SUCCESS) return;
    DWORD state = close ? 1 : 0;
    key.WriteBinary(L"CloseUpdateWindow", &state, sizeof(state));
}

std::optional<WINDOWPLACEMENT> CUpdateSettings::ReadWindowPlacement() const {
    win::RegKey key;
    if (key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
    auto value = key.ReadBinary(L"WindowPlacement");
    if (!value || value->size() != sizeof(WINDOWPLACEMENT)) return std::nullopt;
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, value->data(), sizeof(placement));
    // The record's own length field must match as well, so a record of another layout is rejected.
    if (placement.length != sizeof(WINDOWPLACEMENT)) return std::nullopt;
    return placement;
}

void CUpdateSettings::SaveOnClose(const WINDOWPLACEMENT& placement, int64_t nowSeconds) const {
    win::RegKey key;
    if (key.Create(m_hRoot, m_strKeyPath, KEY_SET_VALUE) != ERROR_SUCCESS) return;
    key.WriteBinary(L"WindowPlacement", &placement, sizeof(placement));
    key.WriteBinary(L"LastUpdate", &nowSeconds, sizeof(nowSeconds));
}

bool CUpdateSettings::ShouldShowWindow(int64_t nowSeconds) const {
    win::RegKey key;
    if (key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return true;
    auto value = key.ReadRaw(L"LastUpdate");
    if (!value) return true;
    // A value of another type or size, or a time ahead of the clock (the clock was put back), would
    // otherwise hide the window for good: the window is what writes the value again.
    if (value->type != REG_BINARY || value->data.size() != sizeof(int64_t)) return true;
    int64_t last = 0;
    std::memcpy(&last, value->data.data(), sizeof(last));
    // A stored time more than the interval ahead of now, for example 20 hours ahead, shows the
    // window instead of waiting.
    if (last > nowSeconds + kUpdateShowIntervalSeconds) return true;
    // With the interval of 43200 seconds: last 1000 and now 44201 give 43201 > 43200 and the
    // window shows; at now 44200 it stays hidden.
    return nowSeconds - last > kUpdateShowIntervalSeconds;
}

int64_t CurrentUnixSeconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // 100-ns ticks since 1601 to seconds since 1970.
    return static_cast<int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
}
