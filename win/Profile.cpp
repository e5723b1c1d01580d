/*
 * Each accessor opens the profile key afresh through RegKey (Open for reads, Create for writes),
 * so nothing stays open between calls. An empty key path makes every read return the default and
 * every write return false without touching the registry.
 */
#include "win/Profile.h"

#include "win/RegKey.h"

namespace store {

UINT CProfile::GetInt(const wchar_t* name, UINT defaultValue) const {
    win::RegKey key;
    // A missing key, a missing value, or a value that is not a 4-byte REG_DWORD all fall back to
    // defaultValue.
    if (m_strKeyPath.empty() || key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return defaultValue;
    return key.ReadDword(name).value_or(defaultValue);
}

bool CProfile::WriteInt(const wchar_t* name, UINT value) const {
    win::RegKey key;
    // Create makes the key on the first write, so writes work before any read has found it.
    if (m_strKeyPath.empty() || key.Create(m_hRoot, m_strKeyPath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) return false;
    return key.WriteDword(name, value) == ERROR_SUCCESS;
}

std::wstring CProfile::GetString(const wchar_t* name, const std::wstring& defaultValue) const {
    win::RegKey key;
    if (m_strKeyPath.empty() || key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return defaultValue;
    DWORD type = 0;
    auto value = key.ReadString(name, &type);
    // ReadString also accepts REG_MULTI_SZ and would return only its first string, so that type is
    // turned back into the default here.
    if (!value || type == REG_MULTI_SZ) return defaultValue;
    return *value;
}

bool CProfile::WriteString(const wchar_t* name, const std::wstring& value) const {
    win::RegKey key;
    if (m_strKeyPath.empty() || key.Create(m_hRoot, m_strKeyPath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) return false;
    return key.WriteString(name, value) == ERROR_SUCCESS;
}

std::optional<std::vector<BYTE>> CProfile::GetBinary(const wchar_t* name) const {
    win::RegKey key;
    if (m_strKeyPath.empty() || key.Open(m_hRoot, m_strKeyPath, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
    // nullopt covers a missing key, a missing value, a type other than REG_BINARY and a value
    // larger than RegKey accepts.
    return key.ReadBinary(name);
}

bool CProfile::WriteBinary(const wchar_t* name, const void* data, DWORD bytes) const {
    win::RegKey key;
    if (m_strKeyPath.empty() || key.Create(m_hRoot, m_strKeyPath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) return false;
    return key.WriteBinary(name, data, bytes) == ERROR_SUCCESS;
}

}  // namespace store
