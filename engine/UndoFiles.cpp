/*
 * Reads, checks and replays the .reg undo files the program keeps in its backup folder.
 * ReadUndoFile loads a file whole and checks its recorded digest, Parse turns its text into
 * KVUndoOperation records against the names from RootNames, and CheckAllowed runs each record
 * through Classify and IsAllowedValue, refusing the whole file if any key or value is of another
 * kind. Describe and List run these steps to label files for display. Restore runs them again on a
 * fresh read, captures the current state of every touched key with CRegBackup, and lets Apply
 * write the operations, replaying the captured state if a write fails.
 */
#include "engine/UndoFiles.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <string_view>

#include "assoc/FileExtRegUtil.h"
#include "engine/AssocWriter.h"
#include "engine/BackupDigests.h"
#include "engine/RegBackup.h"
#include "store/DBManager.h"
#include "win/Paths.h"
#include "win/RegKey.h"
#include "win/Result.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// Undo files of association keys stay far below this; anything larger is not one of ours.
constexpr DWORD kMaxFileBytes = 64u * 1024u * 1024u;
// The exact first line Parse demands, after the byte-order mark and line ends are removed.
constexpr const wchar_t* kHeader = L"Windows Registry Editor Version 5.00";
// Lower-case prefixes ExtensionOfKey strips from a lower-cased sub-key before taking its first
// component: the per-user FileExts path and the per-user classes path.
constexpr const wchar_t* kFileExtsPrefix = L"software\\microsoft\\windows\\currentversion\\explorer\\fileexts\\";
constexpr const wchar_t* kUserClassesPrefix = L"software\\classes\\";

// Missing is any open failure; NotOurs is a link or folder, a failed attribute query or a digest
// mismatch; Damaged is a bad size, a short read, or no byte-order mark once the digest matched.
enum class ReadOutcome { Ok, Missing, Damaged, NotOurs };

// The file's text without its byte-order mark, read once: the bytes whose digest is checked are
// the bytes returned. Nothing of a file without the program's digest is looked at.
ReadOutcome ReadUndoFile(const std::wstring& path, const CBackupDigests& digests, std::wstring& text) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
    // check below sees the reparse point and refuses it.
    win::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return ReadOutcome::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    // The program writes plain files; a link in its folder was put there by someone else.
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return ReadOutcome::NotOurs;
    LARGE_INTEGER size{};
    // UTF-16 text with a mark needs an even size of at least 2 bytes, so 7 bytes is Damaged; the
    // upper limit also keeps the DWORD cast in the read from truncating.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 2 || size.QuadPart > kMaxFileBytes ||
        size.QuadPart % 2 != 0)
        return ReadOutcome::Damaged;
    std::wstring buffer(static_cast<size_t>(size.QuadPart / 2), L'\0');
    DWORD read = 0;
    // read != size catches a file that shrank between the size query and the read.
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
        read != size.QuadPart)
        return ReadOutcome::Damaged;
    // The digest covers every byte read, mark included, and is looked up by file name, so a
    // renamed file no longer matches.
    if (!digests.Matches(win::FileNameOf(path), buffer.data(), read)) return ReadOutcome::NotOurs;
    // Checked only after the digest, so nothing of an unrecorded file is inspected.
    if (buffer[0] != 0xFEFF) return ReadOutcome::Damaged;
    text.assign(buffer, 1, std::wstring::npos);
    return ReadOutcome::Ok;
}

// What an undo file may touch (CheckAllowed). Each place allows only the value types it holds.
enum class Place { None, Extension, OpenWith, OwnType, UserChoice };

// Largest data a SetValue may carry: 16 KiB, 8192 UTF-16 units.
constexpr size_t kMaxValueBytes = 16 * 1024;
// Own file types are copies of ordinary ones; their trees are shallow.
constexpr size_t kMaxOwnTypeDepth = 8;
// Lower-case components of the per-user FileExts path, compared one by one with Classify's split
// parts.
constexpr const wchar_t* kFileExtsParts[] = {L"software", L"microsoft", L"windows", L"currentversion", L"explorer",
                                             L"fileexts"};

// One key name that is not a path trick: no "." or ".." (or any run of dots), nothing unsafe.
bool IsPlainComponent(const std::wstring& part) {
    // find_first_not_of fails on an empty part and on "." or "...", so empty components from
    // doubled backslashes are refused as well.
    return IsSafeKeyName(part) && part.find_first_not_of(L'.') != std::wstring::npos;
}

bool IsExtensionName(const std::wstring& part) { return part.size() >= 2 && part[0] == L'.' && IsPlainComponent(part); }

// "kavendor.txt.filetype" (lower case).
bool IsOwnTypeName(const std::wstring& part) {
    constexpr std::wstring_view prefix = L"kavendor", suffix = L".filetype";
    if (part.size() <= prefix.size() + suffix.size() || part.compare(0, prefix.size(), prefix) != 0 ||
        part.compare(part.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Takes a lower-cased name. For "kavendor.txt.filetype" (21 chars) the middle is substr(8, 21
    // - 8 - 9) = ".txt", which must itself be an extension name; "kavendor..filetype" leaves "."
    // and fails.
    return IsExtensionName(part.substr(prefix.size(), part.size() - prefix.size() - suffix.size()));
}

// Root 0 is the classes root and root 1 the current user, in the order Roots() returns them; the
// place decides which value types IsAllowedValue accepts.
Place Classify(int root, const std::wstring& subKey) {
    std::vector<std::wstring> parts;
    const std::wstring lower = win::ToLower(subKey);
    // Running while start <= size makes a trailing backslash yield an empty last part, which the
    // next check refuses.
    for (size_t start = 0; start <= lower.size();) {
        size_t end = lower.find(L'\\', start);
        if (end == std::wstring::npos) end = lower.size();
        parts.push_back(lower.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& part : parts)
        if (!IsPlainComponent(part)) return Place::None;
    const size_t n = parts.size();
    if (root == 0) {
        // Below the classes root only "<ext>", "<ext>\openwithprogids" and an own type with up to
        // 8 further levels qualify; "kavendor.txt.filetype\shell\open\command" has 4 parts and is
        // OwnType.
        if (IsExtensionName(parts[0])) {
            if (n == 1) return Place::Extension;
            if (n == 2 && parts[1] == L"openwithprogids") return Place::OpenWith;
            return Place::None;
        }
        if (IsOwnTypeName(parts[0]) && n <= 1 + kMaxOwnTypeDepth) return Place::OwnType;
        return Place::None;
    }
    if (root != 1) return Place::None;
    // Per-user classes allow only the extension key itself, exactly 3 parts.
    if (n == 3 && parts[0] == L"software" && parts[1] == L"classes" && IsExtensionName(parts[2]))
        return Place::Extension;
    constexpr size_t fileExts = std::size(kFileExtsParts);
    // Below FileExts a key has 7 to 9 parts: the 6 fixed ones, the extension, and at most two more
    // levels.
    if (n <= fileExts || n > fileExts + 3) return Place::None;
    for (size_t i = 0; i < fileExts; ++i)
        if (parts[i] != kFileExtsParts[i]) return Place::None;
    if (!IsExtensionName(parts[fileExts])) return Place::None;
    // The extension's key holds the choice on early systems ("ProgId", "Application").
    if (n == fileExts + 1) return Place::UserChoice;
    const std::wstring& sub = parts[fileExts + 1];
    if (n == fileExts + 2) {
        if (sub == L"openwithprogids") return Place::OpenWith;
        if (sub == L"userchoice" || sub == L"userchoicelatest") return Place::UserChoice;
        return Place::None;
    }
    if (sub == L"userchoicelatest" && parts[fileExts + 2] == L"progid") return Place::UserChoice;
    return Place::None;
}

// CheckAllowed calls this only for SetValue, so only the type, size and name of written data
// matter.
bool IsAllowedValue(Place place, const KVUndoOperation& op) {
    if (op.data.size() > kMaxValueBytes) return false;
    // Text must have an even byte count; a terminator is not required.
    const bool text = (op.type == REG_SZ || op.type == REG_EXPAND_SZ) && op.data.size() % 2 == 0;
    switch (place) {
    case Place::Extension:
        return text;
    case Place::OpenWith:
        // The entries carry their meaning in the name; their data is empty or a text.
        return text || ((op.type == REG_NONE || op.type == REG_BINARY) && op.data.empty());
    case Place::UserChoice:
        return text || (op.type == REG_DWORD && op.data.size() == 4);
    case Place::OwnType:
        if (text || (op.type == REG_DWORD && op.data.size() == 4) || (op.type == REG_NONE && op.data.empty()))
            return true;
        // File types keep their flags as a DWORD or as the same four bytes in binary form.
        return op.type == REG_BINARY && op.data.size() <= 4 &&
               (win::EqualsNoCase(op.strName, L"EditFlags") || win::EqualsNoCase(op.strName, L"BrowserFlags"));
    case Place::None:
        break;
    }
    return false;
}

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
// Assumes IsHexDigit held; any other character falls into the last branch.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return c - L'A' + 10;
}

// A quoted text starting at text[pos] == '"' with \\ and \" escapes; pos ends after the closing quote.
bool ParseQuoted(const std::wstring& text, size_t& pos, std::wstring& out) {
    if (pos >= text.size() || text[pos] != L'"') return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        if (c == L'"') {
            ++pos;
            return true;
        }
        if (c == L'\\') {
            if (++pos >= text.size() || (text[pos] != L'\\' && text[pos] != L'"')) return false;
            c = text[pos];
        }
        out += c;
    }
    return false;
}

// "hex:" / "hex(N):" data: two-digit bytes separated by commas, possibly none.
bool ParseHexBytes(const std::wstring& text, size_t pos, std::vector<BYTE>& bytes) {
    // An empty tail as in "hex:" gives zero bytes; otherwise exactly two digits per byte with
    // single commas, so "hex:01," and "hex:1" fail.
    bytes.clear();
    if (pos == text.size()) return true;
    while (true) {
        if (pos + 2 > text.size() || !IsHexDigit(text[pos]) || !IsHexDigit(text[pos + 1])) return false;
        bytes.push_back(static_cast<BYTE>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1])));
        pos += 2;
        if (pos == text.size()) return true;
        if (text[pos] != L',') return false;
        ++pos;
    }
}

bool ParseData(const std::wstring& text, size_t pos, KVUndoOperation& op) {
    // "-" must be the whole rest of the line, as in "\"Name\"=-"; type and data stay unset.
    if (text.compare(pos, std::wstring::npos, L"-") == 0) {
        op.kind = KVUndoOperation::DeleteValue;
        return true;
    }
    op.kind = KVUndoOperation::SetValue;
    if (pos < text.size() && text[pos] == L'"') {
        std::wstring value;
        // The closing quote must end the line. The stored data includes the terminator, so "ab"
        // becomes 6 bytes.
        if (!ParseQuoted(text, pos, value) || pos != text.size()) return false;
        op.type = REG_SZ;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(value.c_str());
        op.data.assign(bytes, bytes + (value.size() + 1) * sizeof(wchar_t));
        return true;
    }
    if (text.compare(pos, 6, L"dword:") == 0) {
        pos += 6;
        const size_t digits = text.size() - pos;
        // One to eight digits, so the number fits a DWORD without overflow; "dword:" alone fails.
        if (digits < 1 || digits > 8) return false;
        DWORD number = 0;
        for (; pos < text.size(); ++pos) {
            if (!IsHexDigit(text[pos])) return false;
            number = number * 16 + static_cast<DWORD>(HexValue(text[pos]));
        }
        op.type = REG_DWORD;
        op.data.resize(4);
        memcpy(op.data.data(), &number, 4);
        return true;
    }
    if (text.compare(pos, 4, L"hex:") == 0) {
        op.type = REG_BINARY;
        return ParseHexBytes(text, pos + 4, op.data);
    }
    // N is 1 to 8 hex digits, "hex(2):" giving type 2; the type is stored as written and judged
    // later by IsAllowedValue.
    if (text.compare(pos, 4, L"hex(") == 0) {
        pos += 4;
        size_t close = text.find(L')', pos);
        if (close == std::wstring::npos || close == pos || close - pos > 8 || text.compare(close, 2, L"):") != 0)
            return false;
        DWORD type = 0;
        for (size_t i = pos; i < close; ++i) {
            if (!IsHexDigit(text[i])) return false;
            type = type * 16 + static_cast<DWORD>(HexValue(text[i]));
        }
        op.type = type;
        return ParseHexBytes(text, close + 2, op.data);
    }
    return false;
}

// Splits "ROOT\sub\key" into the index of the longest matching root and the sub-key.
bool SplitKeyPath(const std::wstring& path, const std::vector<std::wstring>& rootNames, int& root,
                  std::wstring& subKey) {
    // Longest match wins, so a root name that is a prefix of another cannot capture the other's
    // keys.
    root = -1;
    size_t best = 0;
    for (size_t i = 0; i < rootNames.size(); ++i) {
        const std::wstring& name = rootNames[i];
        // Needs a backslash right after the name and at least one more character, so the sub-key
        // is never empty and front() and back() below have a character to read.
        if (name.empty() || path.size() <= name.size() + 1 || path[name.size()] != L'\\') continue;
        if (!win::EqualsNoCase(std::wstring_view(path).substr(0, name.size()), name)) continue;
        if (name.size() > best) {
            best = name.size();
            root = static_cast<int>(i);
        }
    }
    if (root < 0) return false;
    subKey = path.substr(best + 1);
    // No empty components: "a\\b", a leading or a trailing backslash.
    if (subKey.front() == L'\\' || subKey.back() == L'\\' || subKey.find(L"\\\\") != std::wstring::npos) return false;
    return true;
}

// "2026-12-11 094512.123 repair" (and " (2)" when the name was taken) -> time and tag.
bool ParseFileName(const std::wstring& stem, SYSTEMTIME& time, std::wstring& tag, int& sequence) {
    unsigned y, mo, d, h, mi, s, ms;
    if (stem.size() < 21 || swscanf(stem.c_str(), L"%4u-%2u-%2u %2u%2u%2u.%3u", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
        return false;
    // Day 31 passes for every month and milliseconds are not range-checked.
    if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    time = SYSTEMTIME{};
    time.wYear = static_cast<WORD>(y);
    time.wMonth = static_cast<WORD>(mo);
    time.wDay = static_cast<WORD>(d);
    time.wHour = static_cast<WORD>(h);
    time.wMinute = static_cast<WORD>(mi);
    time.wSecond = static_cast<WORD>(s);
    time.wMilliseconds = static_cast<WORD>(ms);
    // The tag starts at index 22, after the 21-character time and a space: "2026-12-11 094512.123
    // repair (2)" gives tag "repair" and sequence 2. Without " (" sequence keeps the caller's
    // value.
    tag = stem.size() > 22 ? stem.substr(22) : std::wstring();
    size_t suffix = tag.find(L" (");
    if (suffix != std::wstring::npos) {
        sequence = _wtoi(tag.c_str() + suffix + 2);
        tag.erase(suffix);
    }
    return true;
}

// The extension a key below one of the roots belongs to, or empty.
std::wstring ExtensionOfKey(const std::wstring& subKey) {
    // Works on a lower-cased copy, so every returned extension is lower case.
    std::wstring lower = win::ToLower(subKey);
    for (const wchar_t* prefix : {kFileExtsPrefix, kUserClassesPrefix}) {
        const std::wstring p(prefix);
        if (lower.compare(0, p.size(), p) == 0) {
            lower.erase(0, p.size());
            break;
        }
    }
    // A key directly below the classes root has no prefix to strip and is used as it is.
    std::wstring first = lower.substr(0, lower.find(L'\\'));
    // The program's own file type of an extension: "Kavendor.txt.Filetype".
    const std::wstring ownPrefix = L"kavendor.", ownSuffix = L".filetype";
    if (first.size() > ownPrefix.size() + ownSuffix.size() && first.compare(0, ownPrefix.size(), ownPrefix) == 0 &&
        first.compare(first.size() - ownSuffix.size(), ownSuffix.size(), ownSuffix) == 0)
        return first.substr(ownPrefix.size() - 1, first.size() - ownPrefix.size() - ownSuffix.size() + 1);
    if (first.size() < 2 || first[0] != L'.') return {};
    return first;
}

// Compares as FILETIME values; the conversion results are not checked.
bool Later(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    FILETIME fa{}, fb{};
    ::SystemTimeToFileTime(&a, &fa);
    ::SystemTimeToFileTime(&b, &fb);
    return ::CompareFileTime(&fa, &fb) > 0;
}

}  // namespace

CUndoFiles::CUndoFiles(const CEngineEnvironment& env) : m_env(env) {}

// This order is what op.root means everywhere: 0 the classes root, 1 the current user.
std::vector<RegBackupRoot> CUndoFiles::Roots() const {
    return {m_env.ClassesRootForBackup(), m_env.CurrentUserForBackup()};
}

std::vector<std::wstring> CUndoFiles::RootNames() const {
    std::vector<std::wstring> names;
    for (const auto& root : Roots()) names.push_back(root.strName);
    return names;
}

// Milliseconds are left out of the history line.
std::wstring CUndoFiles::FormatSavedAt(const SYSTEMTIME& time) {
    return win::Format(L"%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                       time.wMinute, time.wSecond);
}

bool CUndoFiles::Parse(const std::wstring& text, const std::vector<std::wstring>& rootNames,
                       std::vector<KVUndoOperation>& operations) {
    operations.clear();
    // Only allocation failure is caught; it yields false and no operations.
    try {
        // Every file the program writes ends with a blank line: one cut short mostly does not.
        if (text.find(L'\0') != std::wstring::npos || text.size() < 4 ||
            text.compare(text.size() - 4, 4, L"\r\n\r\n") != 0)
            return false;
        std::vector<std::wstring> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            std::wstring line = text.substr(start, end - start);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            start = end + 1;
            // Long data continues on the next line after a trailing backslash.
            if (!lines.empty() && !lines.back().empty() && lines.back().back() == L'\\' && lines.back()[0] != L'[') {
                size_t first = line.find_first_not_of(L' ');
                lines.back().pop_back();
                lines.back() += first == std::wstring::npos ? std::wstring() : line.substr(first);
                continue;
            }
            lines.push_back(std::move(line));
        }
        if (lines.empty() || lines[0] != kHeader) return false;
        std::vector<KVUndoOperation> result;
        int currentRoot = -1;
        std::wstring currentKey;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::wstring& line = lines[i];
            if (line.empty()) continue;
            // "[-path]" deletes a key and "[path]" creates it; each becomes an operation of its
            // own.
            if (line[0] == L'[') {
                if (line.size() < 3 || line.back() != L']') return false;
                const bool remove = line[1] == L'-';
                std::wstring path = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
                KVUndoOperation op;
                if (!SplitKeyPath(path, rootNames, op.root, op.strSubKey)) return false;
                op.kind = remove ? KVUndoOperation::DeleteKey : KVUndoOperation::CreateKey;
                // After a delete line no value may follow until the next key line, since
                // currentRoot is -1.
                currentRoot = remove ? -1 : op.root;
                currentKey = remove ? std::wstring() : op.strSubKey;
                result.push_back(std::move(op));
                continue;
            }
            if (currentRoot < 0) return false;  // a value outside a key
            KVUndoOperation op;
            op.root = currentRoot;
            op.strSubKey = currentKey;
            size_t pos = 0;
            // "@" is the default value and leaves strName empty; any other name must be quoted.
            if (line[0] == L'@') {
                pos = 1;
            } else if (!ParseQuoted(line, pos, op.strName)) {
                return false;
            }
            if (pos >= line.size() || line[pos] != L'=') return false;
            if (!ParseData(line, pos + 1, op)) return false;
            result.push_back(std::move(op));
        }
        // Assigned only on full success, so every failure leaves operations empty.
        operations = std::move(result);
        return true;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        operations.clear();
        return false;
    }
}

bool CUndoFiles::CheckAllowed(const std::vector<KVUndoOperation>& operations,
                              const std::vector<std::wstring>& rootNames, std::wstring& refusedKey) {
    refusedKey.clear();
    for (const auto& op : operations) {
        // SetValue must pass both the place and IsAllowedValue; deletes and key creations need
        // only an allowed place.
        const Place place = Classify(op.root, op.strSubKey);
        bool allowed = place != Place::None;
        if (allowed && op.kind == KVUndoOperation::SetValue) allowed = IsAllowedValue(place, op);
        if (!allowed) {
            const size_t root = static_cast<size_t>(op.root);
            // An index outside rootNames gives only the sub-key as the refused key.
            refusedKey = (root < rootNames.size() ? rootNames[root] + L"\\" : std::wstring()) + op.strSubKey;
            return false;
        }
    }
    return true;
}

KVUndoFile CUndoFiles::Describe(const std::wstring& path) const {
    KVUndoFile file;
    file.strPath = path;
    std::wstring stem = win::FileNameOf(path);
    // Drops the last four characters, the ".reg" that List matches.
    if (stem.size() > 4) stem.erase(stem.size() - 4);
    // A name that does not parse keeps nSequence and strKind at their defaults and takes the last
    // write time in local time.
    if (!ParseFileName(stem, file.savedAt, file.strKind, file.nSequence)) {
        // Not named by the program: its time is the file's.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        FILETIME local{};
        if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
            ::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local))
            ::FileTimeToSystemTime(&local, &file.savedAt);
    }
    std::wstring text;
    std::vector<KVUndoOperation> operations;
    const ReadOutcome outcome = ReadUndoFile(path, m_env.BackupDigests(), text);
    // A foreign file keeps bMadeByKavendor false; a missing or damaged one counts as the program's
    // own but unreadable.
    if (outcome == ReadOutcome::NotOurs) return file;
    file.bMadeByKavendor = true;
    const std::vector<std::wstring> names = RootNames();
    if (outcome != ReadOutcome::Ok || !Parse(text, names, operations)) return file;
    file.bReadable = true;
    // A file whose digest matched but which names a refused key is still shown as not made by the
    // program.
    if (!CheckAllowed(operations, names, file.strRefusedKey)) {
        file.bMadeByKavendor = false;
        return file;
    }
    for (const auto& op : operations) {
        std::wstring ext = ExtensionOfKey(op.strSubKey);
        if (!ext.empty()) file.extensions.push_back(std::move(ext));
    }
    // A file touching ".txt" in several roots lists it once after the sort and unique.
    std::sort(file.extensions.begin(), file.extensions.end());
    file.extensions.erase(std::unique(file.extensions.begin(), file.extensions.end()), file.extensions.end());
    return file;
}

std::vector<KVUndoFile> CUndoFiles::List() const {
    std::vector<KVUndoFile> files;
    const std::wstring folder = m_env.BackupFolder();
    if (folder.empty()) return files;
    try {
        WIN32_FIND_DATAW data{};
        // Only names ending ".reg" in the folder itself; folders are skipped.
        win::UniqueFindHandle find(::FindFirstFileW(win::JoinPath(folder, L"*.reg").c_str(), &data));
        if (!find) return files;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            files.push_back(Describe(win::JoinPath(folder, data.cFileName)));
        } while (::FindNextFileW(find.get(), &data));
        // Newest first; for the same time, the higher sequence, then the path in descending order;
        // stable_sort keeps find order for full ties.
        std::stable_sort(files.begin(), files.end(), [](const KVUndoFile& a, const KVUndoFile& b) {
            if (Later(a.savedAt, b.savedAt)) return true;
            if (Later(b.savedAt, a.savedAt)) return false;
            if (a.nSequence != b.nSequence) return a.nSequence > b.nSequence;
            return a.strPath > b.strPath;
        });
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        // On allocation failure the list is empty rather than partial.
        files.clear();
    }
    return files;
}

bool CUndoFiles::Apply(const std::vector<KVUndoOperation>& operations, const std::vector<RegBackupRoot>& roots,
                       REGSAM view, bool stopOnFailure) const {
    bool allWritten = true;
    for (const auto& op : operations) {
        // op.root must index roots; Restore parses against the same Roots() order it passes here.
        const HKEY root = roots[static_cast<size_t>(op.root)].hKey;
        LONG status = ERROR_SUCCESS;
        switch (op.kind) {
        case KVUndoOperation::DeleteKey:
            status = win::DeleteKeyRecursive(root, op.strSubKey, view);
            // Deleting a key that is already gone counts as done.
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
            break;
        case KVUndoOperation::CreateKey: {
            win::RegKey key;
            status = key.Create(root, op.strSubKey, KEY_SET_VALUE | view);
            break;
        }
        case KVUndoOperation::SetValue: {
            win::RegKey key;
            status = key.Create(root, op.strSubKey, KEY_SET_VALUE | view);
            if (status == ERROR_SUCCESS)
                status = key.WriteRaw(op.strName.c_str(), op.type, op.data.data(), static_cast<DWORD>(op.data.size()));
            break;
        }
        case KVUndoOperation::DeleteValue: {
            win::RegKey key;
            // Open, not Create: a value in a missing key is already gone, and a missing key or
            // value counts as done.
            status = key.Open(root, op.strSubKey, KEY_SET_VALUE | view);
            if (status == ERROR_SUCCESS) status = key.DeleteValue(op.strName.c_str());
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
            break;
        }
        }
        if (status != ERROR_SUCCESS) {
            allWritten = false;
            // With stopOnFailure false, as for the rollback, every operation is tried so as much
            // as possible is put back.
            if (stopOnFailure) break;
        }
    }
    return allWritten;
}

KVRestoreResult CUndoFiles::Restore(const KVUndoFile& file, std::wstring* pRefusedKey) const {
    // Checked again here, on the bytes read now: the list may be old, and the file replaced since.
    std::wstring text;
    // Reads the file again instead of trusting the listed entry, so the checks apply to the bytes
    // about to be written.
    switch (ReadUndoFile(file.strPath, m_env.BackupDigests(), text)) {
    case ReadOutcome::Missing:
        return KVRestoreResult::FileMissing;
    case ReadOutcome::Damaged:
        return KVRestoreResult::FileDamaged;
    case ReadOutcome::NotOurs:
        return KVRestoreResult::NotMadeByKavendor;
    case ReadOutcome::Ok:
        break;
    }
    const std::vector<RegBackupRoot> roots = Roots();
    const std::vector<std::wstring> names = RootNames();
    std::vector<KVUndoOperation> operations;
    if (!Parse(text, names, operations)) return KVRestoreResult::FileDamaged;
    std::wstring refused;
    if (!CheckAllowed(operations, names, refused)) {
        if (pRefusedKey) *pRefusedKey = refused;
        return KVRestoreResult::KeyRefused;
    }

    // The same registry view serves the capture, the writes and the rollback.
    const REGSAM view = CFileExtRegUtil(m_env.m_roots, m_env.m_platform).Mask(0);
    // What the registry holds now, for everything the file touches: put back if a write fails.
    std::vector<KVUndoOperation> rollback;
    try {
        CRegBackup current(view);
        // Values are grouped per key, matched without case, keys kept in first-seen order; a
        // CreateKey adds its key with no value names so its state is captured too.
        std::map<std::pair<int, std::wstring>, std::vector<std::wstring>> valueNames;
        std::vector<std::pair<int, std::wstring>> keyOrder;
        for (const auto& op : operations) {
            // A key the file deletes is captured whole, since everything below it will go.
            if (op.kind == KVUndoOperation::DeleteKey) {
                current.AddTree(roots[static_cast<size_t>(op.root)], op.strSubKey);
                continue;
            }
            auto id = std::make_pair(op.root, win::ToLower(op.strSubKey));
            auto [it, added] = valueNames.try_emplace(id);
            if (added) keyOrder.push_back(std::make_pair(op.root, op.strSubKey));
            if (op.kind != KVUndoOperation::CreateKey) it->second.push_back(op.strName);
        }
        for (const auto& key : keyOrder)
            current.AddValues(roots[static_cast<size_t>(key.first)], key.second,
                              valueNames[std::make_pair(key.first, win::ToLower(key.second))]);
        // The captured state is rendered as .reg text and read back with the same parser, so the
        // rollback is a list of operations like the file's own; an incomplete capture ends the
        // restore before anything is written.
        if (!current.IsComplete() || !Parse(current.Text(), names, rollback)) return KVRestoreResult::WriteFailed;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        return KVRestoreResult::WriteFailed;
    }

    // Stops at the first failed write, then replays the captured state without stopping.
    if (!Apply(operations, roots, view, true)) {
        Apply(rollback, roots, view, false);
        // Notified even after a failure, since some writes may have landed.
        NotifyAssociationsChanged(m_env);
        return KVRestoreResult::WriteFailed;
    }
    CDBManager db;
    db.Open(m_env.m_strDatabaseFolder);
    // Records the saved time of the entry passed in, formatted by FormatSavedAt.
    db.AddHistoryEvent(win::Format(KV_HISTORY_BACKUP_RESTORED, FormatSavedAt(file.savedAt).c_str()));
    NotifyAssociationsChanged(m_env);
    return KVRestoreResult::Restored;
}
