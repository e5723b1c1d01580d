/*
 * RegKey owns at most one open HKEY, closed on reassignment and destruction; Open and Create close
 * any previous key before trying, so a failed call leaves the object empty. Every read goes
 * through ReadRaw, which fetches the value's type and bytes, and the typed readers reject any type
 * or size that does not match. Writes go through WriteRaw and return the registry's error code, or
 * ERROR_INVALID_HANDLE when no key is open. Enumeration and DeleteKeyRecursive use the same object
 * to walk and remove whole subtrees.
 */
#include "win/RegKey.h"
#include "win/Result.h"

#include <algorithm>
#include <utility>

namespace win {

RegKey::RegKey(RegKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    // Without this check a self-move would close the key and then take back the null it left.
    if (this != &other) {
        Close();
        m_key = std::exchange(other.m_key, nullptr);
    }
    return *this;
}

RegKey::~RegKey() { Close(); }

void RegKey::Close() noexcept {
    if (m_key) {
        ::RegCloseKey(m_key);
        m_key = nullptr;
    }
}

// Ownership passes to the caller, who must close the key; this object no longer does.
HKEY RegKey::release() noexcept { return std::exchange(m_key, nullptr); }

LONG RegKey::Open(HKEY parent, const std::wstring& subKey, REGSAM access) noexcept {
    Close();
    // A null parent is refused before the API is called.
    if (!parent) return ERROR_INVALID_HANDLE;
    HKEY key = nullptr;
    LONG rc = ::RegOpenKeyExW(parent, subKey.c_str(), 0, access, &key);
    if (rc == ERROR_SUCCESS) m_key = key;
    return rc;
}

LONG RegKey::Create(HKEY parent, const std::wstring& subKey, REGSAM access, bool* created) noexcept {
    Close();
    if (!parent) return ERROR_INVALID_HANDLE;
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = ::RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                &key, &disposition);
    if (rc == ERROR_SUCCESS) {
        m_key = key;
        // created is optional and written only on success.
        if (created) *created = disposition == REG_CREATED_NEW_KEY;
    }
    return rc;
}

bool RegKey::ValueExists(const wchar_t* name) const noexcept {
    if (!m_key) return false;
    return ::RegQueryValueExW(m_key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<RegValue> RegKey::ReadRaw(const wchar_t* name) const {
    if (!m_key) return std::nullopt;
    RegValue value;
    DWORD bytes = 0;
    // This first call asks only for the type and size.
    LONG rc = ::RegQueryValueExW(m_key, name, nullptr, &value.type, nullptr, &bytes);
    // The value may grow between the size query and the read: retry a few times.
    for (int attempt = 0; attempt < 8 && rc == ERROR_SUCCESS; ++attempt) {
        // An oversized value is refused rather than allocated.
        if (bytes > kMaxValueBytes) return std::nullopt;
        value.data.resize(bytes);
        DWORD got = bytes;
        // A zero-size value is read with a null buffer instead of the data pointer of an empty
        // vector.
        rc = ::RegQueryValueExW(m_key, name, nullptr, &value.type, value.data.empty() ? nullptr : value.data.data(),
                                &got);
        if (rc == ERROR_SUCCESS) {
            // got can be smaller than bytes when the value shrank, so the vector is cut to what
            // was filled and never grows beyond the buffer.
            value.data.resize(std::min(got, bytes));
            return value;
        }
        if (rc == ERROR_MORE_DATA) {
            // got holds the needed size here; growing by at least 256 bytes makes progress even
            // when got is already stale. Example: a 100-byte query, the value grows to 120, so the
            // next attempt uses max(120, 356) = 356 bytes. After eight attempts, or on any other
            // error, nullopt is returned.
            bytes = std::max(got, bytes + 256);
            rc = ERROR_SUCCESS;
        }
    }
    return std::nullopt;
}

std::wstring RegDataToString(const BYTE* data, size_t bytes) {
    // An odd trailing byte is dropped, and the text stops at the first NUL, so data without a
    // terminator is accepted and a multi-string yields only its first string.
    size_t chars = bytes / sizeof(wchar_t);
    std::wstring text(chars, L'\0');
    if (chars) memcpy(text.data(), data, chars * sizeof(wchar_t));
    size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

std::optional<std::wstring> RegKey::ReadString(const wchar_t* name, DWORD* type) const {
    auto raw = ReadRaw(name);
    if (!raw) return std::nullopt;
    // type is written only for an accepted string type.
    if (raw->type != REG_SZ && raw->type != REG_EXPAND_SZ && raw->type != REG_MULTI_SZ) return std::nullopt;
    if (type) *type = raw->type;
    return RegDataToString(raw->data.data(), raw->data.size());
}

std::optional<DWORD> RegKey::ReadDword(const wchar_t* name) const {
    auto raw = ReadRaw(name);
    if (!raw || raw->type != REG_DWORD || raw->data.size() != sizeof(DWORD)) return std::nullopt;
    DWORD value = 0;
    memcpy(&value, raw->data.data(), sizeof value);
    return value;
}

std::optional<uint64_t> RegKey::ReadQword(const wchar_t* name) const {
    auto raw = ReadRaw(name);
    if (!raw || raw->type != REG_QWORD || raw->data.size() != sizeof(uint64_t)) return std::nullopt;
    uint64_t value = 0;
    memcpy(&value, raw->data.data(), sizeof value);
    return value;
}

std::optional<std::vector<BYTE>> RegKey::ReadBinary(const wchar_t* name) const {
    auto raw = ReadRaw(name);
    if (!raw || raw->type != REG_BINARY) return std::nullopt;
    return std::move(raw->data);
}

LONG RegKey::WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) noexcept {
    if (!m_key) return ERROR_INVALID_HANDLE;
    return ::RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG RegKey::WriteString(const wchar_t* name, const std::wstring& value, DWORD type) noexcept {
    // size + 1 includes the terminating NUL in the stored data; for example, L"ab" writes 6 bytes.
    return WriteRaw(name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG RegKey::WriteDword(const wchar_t* name, DWORD value) noexcept {
    return WriteRaw(name, REG_DWORD, &value, sizeof value);
}

LONG RegKey::WriteQword(const wchar_t* name, uint64_t value) noexcept {
    return WriteRaw(name, REG_QWORD, &value, sizeof value);
}

LONG RegKey::WriteBinary(const wchar_t* name, const void* data, DWORD bytes) noexcept {
    return WriteRaw(name, REG_BINARY, data, bytes);
}

LONG RegKey::DeleteValue(const wchar_t* name) noexcept {
    if (!m_key) return ERROR_INVALID_HANDLE;
    return ::RegDeleteValueW(m_key, name);
}

LONG RegKey::DeleteSubKey(const std::wstring& subKey, REGSAM viewFlags) noexcept {
    if (!m_key) return ERROR_INVALID_HANDLE;
    // With view flags the key is deleted in the chosen 32- or 64-bit view; without them, in the
    // default view.
    if (viewFlags) return ::RegDeleteKeyExW(m_key, subKey.c_str(), viewFlags, 0);
    return ::RegDeleteKeyW(m_key, subKey.c_str());
}

namespace {
std::vector<std::wstring> Enumerate(HKEY key, bool values) {
    std::vector<std::wstring> names;
    if (!key) return names;
    // Key names are at most 255 characters, value names at most 16383.
    std::wstring buffer(values ? 16384 : 256, L'\0');
    // The loop ends at ERROR_NO_MORE_ITEMS or any other error; length is reset each pass because
    // the call overwrites it with the name length, terminator excluded.
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        LONG rc = values ? ::RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                         : ::RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;  // a name longer than the platform allows: skip it
        if (rc != ERROR_SUCCESS) break;
        // min keeps the copy inside the buffer whatever length reports.
        names.emplace_back(buffer.data(), std::min<size_t>(length, buffer.size()));
    }
    return names;
}
}  // namespace

std::vector<std::wstring> RegKey::SubKeyNames() const { return Enumerate(m_key, false); }
std::vector<std::wstring> RegKey::ValueNames() const { return Enumerate(m_key, true); }

LONG DeleteKeyRecursive(HKEY parent, const std::wstring& subKey, REGSAM viewFlags) noexcept {
    RegKey key;
    // The view flags are part of the access mask, so children are listed in the same view the
    // deletes use.
    LONG rc = key.Open(parent, subKey, KEY_READ | KEY_WRITE | DELETE | viewFlags);
    if (rc != ERROR_SUCCESS) return rc;
    try {
        // The names are gathered before any delete, so removing children does not shift the
        // indices being enumerated.
        for (const auto& child : key.SubKeyNames()) {
            LONG childRc = DeleteKeyRecursive(key.get(), child, viewFlags);
            // A child that is already gone counts as success; any other child failure stops the
            // walk and returns its code, with the remaining siblings left in place.
            if (childRc != ERROR_SUCCESS && childRc != ERROR_FILE_NOT_FOUND) return childRc;
        }
    } KV_CATCH_RETURN(ERROR_OUTOFMEMORY)
    key.Close();
    // Reached only after every child is gone and the handle is closed, since the delete calls
    // remove a key only when it has no subkeys.
    return viewFlags ? ::RegDeleteKeyExW(parent, subKey.c_str(), viewFlags, 0) : ::RegDeleteKeyW(parent, subKey.c_str());
}

}  // namespace win
