#include "store/DBManager.h"

#include <shlobj.h>
#include <sqlite3.h>

#include <exception>

#include "win/Paths.h"
#include "win/Result.h"
#include "win/UniqueHandle.h"
#include "win/Strings.h"

namespace {

constexpr wchar_t kFolderName[] = L"Kavendor";
constexpr const wchar_t* kExtensionFile = CDBManager::kExtensionDatabase;
constexpr const wchar_t* kIgnoreFile = CDBManager::kIgnoreDatabase;
constexpr const wchar_t* kHistoryFile = CDBManager::kHistoryDatabase;

// Tables a database gets when it lacks them. Existing tables are never changed. The event time
// is UTC with milliseconds, so events of one second keep their order; equal times come back in
// insertion order through the index, whose entries end with the row id.
constexpr const wchar_t* kExtensionSchema[] = {
    L"CREATE TABLE IF NOT EXISTS type (id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
    L"CREATE TABLE IF NOT EXISTS extension (ext TEXT NOT NULL PRIMARY KEY, type_id INTEGER, "
    L"default_filetype TEXT, must_scan INTEGER NOT NULL DEFAULT 0)",
    nullptr,
};
constexpr const wchar_t* kIgnoreSchema[] = {
    L"CREATE TABLE IF NOT EXISTS ignoreditems (extension TEXT NOT NULL, type TEXT)",
    L"CREATE INDEX IF NOT EXISTS ignoreditems_extension ON ignoreditems (extension)",
    nullptr,
};
constexpr const wchar_t* kHistorySchema[] = {
    L"CREATE TABLE IF NOT EXISTS events (event TEXT, "
    L"eventtime TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))",
    L"CREATE INDEX IF NOT EXISTS events_eventtime ON events (eventtime)",
    nullptr,
};

// Runs a database operation; any error becomes false, so nothing leaves the manager.
template <class TFunction>
bool Guarded(TFunction&& function) noexcept {
    try {
        function();
        return true;
    } catch (const CppSQLite3Exception&) {
        KV_LOG_CAUGHT();
    } catch (const std::exception&) {
        KV_LOG_CAUGHT();
    }
    return false;
}

bool TableExists(CppSQLite3DB& db, const wchar_t* table) {
    CppSQLite3Query query = db.ExecuteQuery(L"SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1", {table});
    return !query.AtEnd();
}

bool AllTablesExist(CppSQLite3DB& db, const wchar_t* const* tables) {
    for (const wchar_t* const* table = tables; *table; ++table)
        if (!TableExists(db, *table)) return false;
    return true;
}

void EnsureSchema(CppSQLite3DB& db, const wchar_t* const* tables, const wchar_t* const* statements) {
    if (AllTablesExist(db, tables)) return;
    // Another connection may be creating the same tables: IF NOT EXISTS inside one write
    // transaction makes the later one a no-op.
    db.ExecuteStatement(L"BEGIN IMMEDIATE");
    try {
        for (const wchar_t* const* statement = statements; *statement; ++statement) db.ExecuteStatement(*statement);
        db.ExecuteStatement(L"COMMIT");
    } catch (...) {
        Guarded([&] { db.ExecuteStatement(L"ROLLBACK"); });
        throw;
    }
}

bool OpenOne(CppSQLite3DB& db, const std::wstring& path, const wchar_t* const* tables,
             const wchar_t* const* statements, bool readOnly = false) {
    if (!Guarded([&] { db.Open(path, readOnly); })) {
        db.Close();
        return false;
    }
    try {
        db.ExecuteStatement(L"PRAGMA synchronous=OFF;");
        // A read-only database is never changed: missing tables (or a journal that would have to
        // be rolled into it first) make it unusable instead.
        if (readOnly) return AllTablesExist(db, tables);
        EnsureSchema(db, tables, statements);
        return true;
    } catch (const CppSQLite3Exception& e) {
        // A file that is not a database is closed, so nothing is ever written into it. After
        // other failures (another connection held its lock past the time-out) the connection
        // stays open and serves once the lock is gone.
        KV_LOG_CAUGHT();
        if (e.ErrorCode() == SQLITE_NOTADB || e.ErrorCode() == SQLITE_CORRUPT) db.Close();
    } catch (const std::exception&) {
        KV_LOG_CAUGHT();
    }
    return false;
}

// A missing extension database is created empty with its tables, so that the program still runs;
// an existing one is never opened for writing. It is made whole under a fresh name and then moved
// into place only if the name is still free, so another thread or process opening it meanwhile
// sees either no file or a complete one, and a file that appeared meanwhile is left as it is.
void CreateMissingDatabase(const std::wstring& path, const wchar_t* const* tables, const wchar_t* const* statements) {
    if (win::FileExists(path)) return;
    const std::wstring fresh =
        path + win::Format(L".%lu.%lu.new", ::GetCurrentProcessId(), ::GetCurrentThreadId());
    {
        win::UniqueFileHandle file(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
    }
    const bool made = Guarded([&] {
        CppSQLite3DB db;
        db.Open(fresh);
        EnsureSchema(db, tables, statements);
    });
    if (!made || !::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) ::DeleteFileW(fresh.c_str());
}

std::wstring WithoutLeadingDot(const std::wstring& ext) {
    return (!ext.empty() && ext[0] == L'.') ? ext.substr(1) : ext;
}

// Texts that are only shown (categories, history lines) keep what SQLite can store: an unpaired
// surrogate becomes U+FFFD instead of swallowing the code unit after it.
std::wstring ShownText(const std::wstring& text) {
    if (CppSQLite3DB::IsStorableText(text)) return text;
    std::wstring shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            shown += c;
            shown += text[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            shown += L'\uFFFD';
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

CDBManager::CDBManager(int nBusyTimeoutMs)
    : m_dbExtensions(nBusyTimeoutMs), m_dbIgnore(nBusyTimeoutMs), m_dbHistory(nBusyTimeoutMs) {}

CDBManager::~CDBManager() = default;

std::wstring CDBManager::DefaultFolder() {
    std::wstring common = win::ShellFolder(CSIDL_COMMON_APPDATA);
    return common.empty() ? std::wstring() : win::JoinPath(common, kFolderName);
}

int CDBManager::Open() { return Open(DefaultFolder()); }

int CDBManager::Open(const std::wstring& strFolder) {
    Close();
    if (strFolder.empty()) return 0;
    // Without the folder every ignore and history write would be lost.
    if (!win::DirectoryExists(strFolder)) {
        win::CreateDirectories(strFolder);
        if (!win::DirectoryExists(strFolder)) return 0;
    }
    static constexpr const wchar_t* historyTables[] = {L"events", nullptr};
    static constexpr const wchar_t* ignoreTables[] = {L"ignoreditems", nullptr};
    static constexpr const wchar_t* extensionTables[] = {L"type", L"extension", nullptr};
    // Each database is opened on its own: a damaged history file must not cost the ignore list
    // or the extension database.
    bool history = OpenOne(m_dbHistory, win::JoinPath(strFolder, kHistoryFile), historyTables, kHistorySchema);
    bool ignore = OpenOne(m_dbIgnore, win::JoinPath(strFolder, kIgnoreFile), ignoreTables, kIgnoreSchema);
    const std::wstring extensionPath = win::JoinPath(strFolder, kExtensionFile);
    CreateMissingDatabase(extensionPath, extensionTables, kExtensionSchema);
    bool extensions = OpenOne(m_dbExtensions, extensionPath, extensionTables, kExtensionSchema, true);
    return (history && ignore && extensions) ? 1 : 0;
}

std::vector<std::wstring> CDBManager::UnreadableDatabases(const std::wstring& strFolder) {
    struct Probe {
        const wchar_t* file;
        const wchar_t* table;
        bool needsRows;
    };
    const Probe probes[] = {{kExtensionFile, L"extension", true},
                            {kIgnoreFile, L"ignoreditems", false},
                            {kHistoryFile, L"events", false}};
    std::vector<std::wstring> unreadable;
    for (const Probe& probe : probes) {
        const std::wstring path = strFolder.empty() ? std::wstring() : win::JoinPath(strFolder, probe.file);
        bool readable = !probe.needsRows;
        // Opening creates a missing file, so only files that exist are opened.
        if (!path.empty() && win::FileExists(path)) {
            bool hasRows = false;
            readable = Guarded([&] {
                CppSQLite3DB db;
                // Read-only: a journal beside the file is reported, never rolled into it.
                db.Open(path, true);
                CppSQLite3Query query = db.ExecuteQuery(std::wstring(L"SELECT 1 FROM ") + probe.table + L" LIMIT 1");
                hasRows = !query.AtEnd();
            }) && (hasRows || !probe.needsRows);
        }
        if (!readable) unreadable.push_back(probe.file);
    }
    return unreadable;
}

void CDBManager::Close() {
    m_dbExtensions.Close();
    m_dbIgnore.Close();
    m_dbHistory.Close();
}

int CDBManager::GetTypeName(const std::wstring& strExt, std::wstring& strName) {
    std::wstring found;
    bool hasRow = false;
    bool ok = Guarded([&] {
        CppSQLite3Query query = m_dbExtensions.ExecuteQuery(
            L"SELECT t.name FROM type t, extension e WHERE e.ext=?1 and e.type_id=t.id", {WithoutLeadingDot(strExt)});
        if (!query.AtEnd()) {
            found = query.FieldText(0);
            hasRow = true;
        }
    });
    if (!ok || !hasRow) return 0;
    strName = std::move(found);
    return 1;
}

std::wstring CDBManager::GetDefaultFileType(const std::wstring& strExt) {
    std::wstring result;
    bool ok = Guarded([&] {
        CppSQLite3Query query = m_dbExtensions.ExecuteQuery(
            L"SELECT e.default_filetype FROM extension e WHERE e.ext=?1", {WithoutLeadingDot(strExt)});
        if (!query.AtEnd()) result = query.FieldText(0);
    });
    return ok ? result : std::wstring();
}

int CDBManager::GetMustScanExtensions(std::vector<std::wstring>& list) {
    return Guarded([&] {
               CppSQLite3Query query = m_dbExtensions.ExecuteQuery(L"SELECT e.ext FROM extension e WHERE e.must_scan=1");
               for (; !query.AtEnd(); query.NextRow()) list.push_back(L"." + query.FieldText(0));
           })
               ? 1
               : 0;
}

int CDBManager::IsIgnored(const std::wstring& strExt) {
    bool listed = false;
    bool ok = Guarded([&] {
        CppSQLite3Query query =
            m_dbIgnore.ExecuteQuery(L"select * from ignoreditems where extension=?1 limit 1", {strExt});
        listed = !query.AtEnd();
    });
    return (ok && listed) ? 1 : 0;
}

int CDBManager::AddIgnored(const std::wstring& strExt, const std::wstring& strCategory) {
    if (IsIgnored(strExt)) return 1;
    return Guarded([&] {
               m_dbIgnore.ExecuteStatement(L"insert into ignoreditems (extension, type) values (?1, ?2)",
                                           {strExt, ShownText(strCategory)});
           })
               ? 1
               : 0;
}

int CDBManager::RemoveIgnored(const CIgnoredItem* pItem) { return pItem ? RemoveIgnored(pItem->m_strExtension) : 0; }

int CDBManager::RemoveIgnored(const std::wstring& strExt) {
    return Guarded([&] {
               m_dbIgnore.ExecuteStatement(L"delete from ignoreditems where extension=?1", {strExt});
           })
               ? 1
               : 0;
}

int CDBManager::ClearIgnored() {
    return Guarded([&] { m_dbIgnore.ExecuteStatement(L"delete from ignoreditems where 1"); }) ? 1 : 0;
}

int CDBManager::GetIgnoredItems(std::vector<std::unique_ptr<CIgnoredItem>>* pArray) {
    if (!pArray) return 0;
    std::vector<std::unique_ptr<CIgnoredItem>> items;
    bool ok = Guarded([&] {
        CppSQLite3Query query = m_dbIgnore.ExecuteQuery(L"select * from ignoreditems");
        for (; !query.AtEnd(); query.NextRow())
            items.push_back(std::make_unique<CIgnoredItem>(query.FieldText(0), query.FieldText(1)));
    });
    if (!ok) return 0;
    // Appended only when the whole table was read, so a failure never leaves half a list.
    for (auto& item : items) pArray->push_back(std::move(item));
    return 1;
}

int CDBManager::GetHistory(std::vector<std::wstring>* pStrings) {
    if (!pStrings) return 0;
    std::vector<std::wstring> events;
    bool ok = Guarded([&] {
        CppSQLite3Query query = m_dbHistory.ExecuteQuery(L"select event from events order by eventtime");
        for (; !query.AtEnd(); query.NextRow()) events.push_back(query.FieldText(0));
    });
    if (!ok) return 0;
    for (auto& event : events) pStrings->push_back(std::move(event));
    return 1;
}

int CDBManager::ClearHistory() {
    return Guarded([&] { m_dbHistory.ExecuteStatement(L"delete from events where 1"); }) ? 1 : 0;
}

int CDBManager::AddHistoryEvent(const std::wstring& strText) {
    if (strText.empty()) return 0;
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    std::wstring line = FormatHistoryEvent(now, strText);
    return Guarded([&] {
               m_dbHistory.ExecuteStatement(L"insert into events (event) values (?1)", {ShownText(line)});
           })
               ? 1
               : 0;
}

std::wstring CDBManager::FormatHistoryEvent(const SYSTEMTIME& time, const std::wstring& strText) {
    // The text is appended, not formatted, so a '%' in it stays as it is.
    return win::Format(L"%d-%02d-%02d %02d:%02d, ", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute) +
           strText;
}
