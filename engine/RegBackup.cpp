/*
 * Builds a regedit-format undo file for registry changes. AddValues records the present state of
 * some named values of one key, and AddTree records a whole key tree. When part of a key's own
 * path does not exist yet, either one records a deletion of the first missing key instead. Text
 * renders the entries in order, each deletion line before its keys. WriteFile writes that text as
 * UTF-16 with a byte-order mark to a new time-stamped file and records its SHA-256 digest. Any
 * capture that could not be read clears m_bComplete, and WriteFile then writes nothing.
 */
#include "engine/RegBackup.h"

#include <new>

#include "win/Paths.h"
#include "win/Result.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// Registry trees nest far less deeply than this; deeper data is refused rather than recursed.
constexpr int kMaxDepth = 64;
// A backup larger than this is not a backup of association keys any more.
constexpr size_t kMaxKeys = 20000;

// Puts a backslash before each backslash and quote: a"b\c becomes a\"b\\c.
std::wstring Escape(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size() + 8);
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') result += L'\\';
        result += c;
    }
    return result;
}

// An empty side is dropped, so a root name alone or a subkey alone comes back unchanged.
std::wstring JoinKey(const std::wstring& parent, const std::wstring& child) {
    if (parent.empty()) return child;
    if (child.empty()) return parent;
    return parent + L"\\" + child;
}

// A REG_SZ regedit can write back byte for byte in its quoted form: one terminating zero at the
// end, none before it, and no control characters that would break the line.
bool IsPlainString(const win::RegValue& value) {
    const auto& data = value.data;
    // The data must be whole wide characters and at least one, the terminator.
    if (value.type != REG_SZ || data.size() < 2 || data.size() % 2 != 0) return false;
    size_t chars = data.size() / 2;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    // "ab" is 6 bytes, 3 characters; text[2] must be 0, and the loop then checks only the first 2.
    // An embedded zero is below 0x20, so it is refused as well.
    if (text[chars - 1] != 0) return false;
    for (size_t i = 0; i + 1 < chars; ++i)
        if (text[i] < 0x20) return false;
    return true;
}

// Where a key's own part starts: the first component naming an extension (".txt"), or the first
// component at all (a file type). Keys above it are shared ("Software\\Classes" of a fresh profile)
// and an undo file never deletes them: removing the extension's key undoes the creation as well.
size_t OwnPartStart(const std::wstring& subKey) {
    // "Software\\Classes\\.txt\\shell" returns the index of ".txt"; "Kavendor.txt.Filetype\\shell"
    // has no component that starts with a dot and returns 0.
    for (size_t start = 0; start < subKey.size();) {
        if (subKey[start] == L'.') return start;
        size_t end = subKey.find(L'\\', start);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return 0;
}

}  // namespace

std::wstring CRegBackup::FormatValue(const std::wstring& name, const win::RegValue& value) {
    // An empty name is the key's default value, which regedit writes as @.
    std::wstring line = name.empty() ? std::wstring(L"@") : L"\"" + Escape(name) + L"\"";
    line += L'=';
    if (IsPlainString(value)) {
        // The length leaves out the terminating zero.
        std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2 - 1);
        return line + L"\"" + Escape(text) + L"\"";
    }
    // The value 1 is written as dword:00000001.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = 0;
        memcpy(&number, value.data.data(), 4);
        return line + win::Format(L"dword:%08lx", static_cast<unsigned long>(number));
    }
    // Any other type, or a REG_SZ that is not plain, is written as hex bytes; REG_EXPAND_SZ (2),
    // for example, becomes hex(2):.
    line += value.type == REG_BINARY ? std::wstring(L"hex:") : win::Format(L"hex(%lx):", static_cast<unsigned long>(value.type));
    // Long data is wrapped as regedit wraps it: a trailing backslash and two blanks.
    size_t column = line.size();
    for (size_t i = 0; i < value.data.size(); ++i) {
        line += win::Format(L"%02x", value.data[i]);
        column += 2;
        if (i + 1 < value.data.size()) {
            line += L',';
            ++column;
            if (column >= 76) {
                line += L"\\\r\n  ";
                column = 2;
            }
        }
    }
    return line;
}

// Opens each prefix from the own part onward and returns the first one that fails to open. Any
// open failure counts, not only a key that is absent. Empty comes back when all prefixes open, or
// when subKey is empty.
std::wstring CRegBackup::FirstMissingKey(HKEY root, const std::wstring& subKey) const {
    std::wstring prefix;
    // The shared keys above the own part are not looked at: the first key tried is the own one.
    size_t start = OwnPartStart(subKey);
    while (start <= subKey.size()) {
        size_t end = subKey.find(L'\\', start);
        if (end == std::wstring::npos) end = subKey.size();
        prefix = subKey.substr(0, end);
        win::RegKey key;
        if (!prefix.empty() && key.Open(root, prefix, KEY_READ | m_viewFlags) != ERROR_SUCCESS) return prefix;
        start = end + 1;
    }
    return {};
}

bool CRegBackup::CaptureTree(HKEY key, const std::wstring& path, int depth, std::vector<KeyState>& keys) {
    // Past the depth or key limit, the capture is reported as incomplete instead of going deeper.
    if (depth > kMaxDepth || keys.size() >= kMaxKeys) return false;
    win::RegKey self;
    if (self.Open(key, L"", KEY_READ | m_viewFlags) != ERROR_SUCCESS) return false;
    KeyState state;
    state.strPath = path;
    state.bExists = true;
    state.bWholeKey = true;
    bool complete = true;
    for (const auto& name : self.ValueNames()) {
        auto raw = self.ReadRaw(name.c_str());
        if (!raw) {
            complete = false;
            continue;
        }
        state.values.push_back(ValueState{name, true, std::move(*raw)});
    }
    // Each key is stored before its subkeys, so the file lists parents ahead of their children.
    keys.push_back(std::move(state));
    for (const auto& child : self.SubKeyNames()) {
        win::RegKey sub;
        if (sub.Open(self.get(), child, KEY_READ | m_viewFlags) != ERROR_SUCCESS) {
            complete = false;
            continue;
        }
        // One failed subtree marks the capture incomplete, but the walk goes on through its
        // siblings.
        if (!CaptureTree(sub.get(), JoinKey(path, child), depth + 1, keys)) complete = false;
    }
    return complete;
}

bool CRegBackup::OpenForCapture(const RegBackupRoot& root, const std::wstring& subKey, Entry& entry,
                                win::RegKey& key) const {
    // When a key is missing, the entry holds only the delete line and nothing is opened or read.
    std::wstring missing = FirstMissingKey(root.hKey, subKey);
    if (!missing.empty()) {
        // Whatever gets created there did not exist before.
        entry.strDeletePath = JoinKey(root.strName, missing);
        return true;
    }
    return key.Open(root.hKey, subKey, KEY_READ | m_viewFlags) == ERROR_SUCCESS;
}

void CRegBackup::AddValues(const RegBackupRoot& root, const std::wstring& subKey,
                           const std::vector<std::wstring>& names) {
    try {
        Entry entry;
        win::RegKey key;
        if (!OpenForCapture(root, subKey, entry, key)) {
            m_bComplete = false;
            return;
        }
        if (key) {
            KeyState state;
            state.strPath = JoinKey(root.strName, subKey);
            state.bExists = true;
            // Value names match without regard to case; keep the stored spelling.
            const auto stored = key.ValueNames();
            for (const auto& name : names) {
                ValueState value;
                value.strName = name;
                for (const auto& candidate : stored)
                    if (win::EqualsNoCase(candidate, name)) value.strName = candidate;
                // A name that does not exist is still stored, with bExists false, so Text writes
                // name=- and a restore removes the value if it was created.
                if (key.ValueExists(name.c_str())) {
                    auto raw = key.ReadRaw(name.c_str());
                    if (!raw) {
                        m_bComplete = false;
                        continue;
                    }
                    value.bExists = true;
                    value.value = std::move(*raw);
                }
                state.values.push_back(std::move(value));
            }
            entry.keys.push_back(std::move(state));
        }
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        m_bComplete = false;
    }
}

void CRegBackup::AddTree(const RegBackupRoot& root, const std::wstring& subKey) {
    try {
        Entry entry;
        entry.bTree = true;
        win::RegKey key;
        if (!OpenForCapture(root, subKey, entry, key)) {
            m_bComplete = false;
            return;
        }
        if (key) {
            // A restore deletes the whole tree and writes it back, which also drops keys and
            // values added since.
            entry.strDeletePath = JoinKey(root.strName, subKey);
            if (!CaptureTree(key.get(), entry.strDeletePath, 0, entry.keys)) m_bComplete = false;
        }
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        m_bComplete = false;
    }
}

std::wstring CRegBackup::Text() const {
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& entry : m_entries) {
        // The deletion comes first, so a restore removes the key and then recreates what was
        // captured.
        if (!entry.strDeletePath.empty()) text += L"[-" + entry.strDeletePath + L"]\r\n\r\n";
        for (const auto& key : entry.keys) {
            text += L"[" + key.strPath + L"]\r\n";
            for (const auto& value : key.values) {
                if (value.bExists)
                    text += FormatValue(value.strName, value.value);
                else
                    text += (value.strName.empty() ? std::wstring(L"@") : L"\"" + Escape(value.strName) + L"\"") + L"=-";
                text += L"\r\n";
            }
            text += L"\r\n";
        }
    }
    return text;
}

std::wstring CRegBackup::WriteFile(const std::wstring& folder, const std::wstring& tag,
                                  const CBackupDigests& digests, DWORD* pError) const {
    DWORD error = ERROR_INVALID_DATA;
    // A zero code becomes ERROR_WRITE_FAULT, so a failure always reports a non-zero error.
    auto fail = [&](DWORD code) {
        if (pError) *pError = code ? code : ERROR_WRITE_FAULT;
        return std::wstring();
    };
    if (!m_bComplete) {
        // Not the file system's fault: something to record could not be read.
        if (pError) *pError = 0;
        return {};
    }
    if (folder.empty()) return fail(ERROR_PATH_NOT_FOUND);
    try {
        if (!win::CreateDirectories(folder)) {
            // Asked once more for the system's reason; a file of that name is no folder.
            error = ::CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_WRITE_FAULT : ::GetLastError();
            return fail(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
        }
        SYSTEMTIME now{};
        ::GetLocalTime(&now);
        // The stem is the local date, the time down to milliseconds, then the tag, so names sort
        // by time.
        std::wstring stem = win::Format(L"%04u-%02u-%02u %02u%02u%02u.%03u %s", now.wYear, now.wMonth, now.wDay,
                                        now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, tag.c_str());
        std::wstring text = Text();
        std::wstring bytes;
        bytes.reserve(text.size() + 1);
        // The leading 0xFEFF marks the text as UTF-16, which a version 5.00 registry file uses.
        bytes += wchar_t{0xFEFF};
        bytes += text;
        const size_t total = bytes.size() * sizeof(wchar_t);
        win::Sha256Digest digest{};
        // ::WriteFile takes a DWORD byte count; the limit stays within a signed 32-bit size.
        if (total > 0x7FFFFFFF) return fail(ERROR_FILE_TOO_LARGE);
        if (!win::Sha256(bytes.data(), total, digest)) return fail(ERROR_INVALID_FUNCTION);
        // Tries stem.reg, then stem (2).reg up to stem (100).reg. CREATE_NEW never overwrites, so
        // an existing name moves on to the next one.
        for (int attempt = 1; attempt <= 100; ++attempt) {
            std::wstring path = win::JoinPath(
                folder, attempt == 1 ? stem + L".reg" : win::Format(L"%s (%d).reg", stem.c_str(), attempt));
            win::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                error = ::GetLastError();
                if (error == ERROR_FILE_EXISTS) continue;
                return fail(error);
            }
            DWORD written = 0;
            bool ok = true;
            if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(total), &written, nullptr)) {
                ok = false;
                error = ::GetLastError();
            } else if (written != total) {
                ok = false;
                error = ERROR_DISK_FULL;
            } else if (!::FlushFileBuffers(file.get())) {
                ok = false;
                error = ::GetLastError();
            }
            // The handle is closed before the digest is recorded and before any delete; the file
            // was opened without delete sharing.
            file.reset();
            // The digest of exactly the bytes written: a file without one could never be restored.
            if (ok && !digests.Record(win::FileNameOf(path), digest)) {
                ok = false;
                error = ERROR_ACCESS_DENIED;
            }
            if (!ok) {
                ::DeleteFileW(path.c_str());
                return fail(error);
            }
            if (pError) *pError = 0;
            return path;
        }
        // All 100 names were already taken.
        return fail(ERROR_FILE_EXISTS);
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        return fail(ERROR_OUTOFMEMORY);
    }
}
