/*
 * Wraps the SQLite C API for wide strings. CppSQLite3DB owns one connection, compiles statements
 * with bound text values, and runs them either to completion (ExecuteStatement, which returns the
 * number of changed rows) or as a CppSQLite3Query placed on its first row. Failures are thrown as
 * CppSQLite3Exception with the SQLite code and the connection's message. A query borrows the
 * connection pointer and, when m_bOwnVM is set, owns its statement; Close uses sqlite3_close_v2,
 * so a query may outlive its database until it is finalised. IsStorableText checks every path and
 * value first, and statements that meet SQLITE_SCHEMA are compiled again up to kMaxSchemaRetries
 * times.
 */
#include "store/CppSQLite3.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// Traits for win::UniqueHandle: null is the empty value, and closing finalises the statement,
// ignoring its result code.
struct StatementTraits {
    using type = sqlite3_stmt*;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { sqlite3_finalize(h); }
};
// Owns a prepared statement until it is handed to a query or finalised for its result code.
using UniqueStatement = win::UniqueHandle<StatementTraits>;

// Statements that keep answering SQLITE_SCHEMA are given up after this many attempts, so a
// schema that changes without end cannot hold a thread forever.
constexpr int kMaxSchemaRetries = 16;

// The message describes the latest call on the connection, so callers read it before
// sqlite3_finalize, which can set a newer one. Empty for a null handle or a null message.
std::wstring ConnectionMessage(sqlite3* pDB) {
    const void* text = pDB ? sqlite3_errmsg16(pDB) : nullptr;
    return text ? std::wstring(static_cast<const wchar_t*>(text)) : std::wstring();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CppSQLite3Exception::CppSQLite3Exception(int nErrorCode, const std::wstring& strDetail) : m_nErrorCode(nErrorCode) {
    // Code 5 with detail "database is locked" gives "SQLITE_BUSY[5]: database is locked".
    m_strMessage = ErrorCodeAsString(nErrorCode);
    m_strMessage += L"[" + std::to_wstring(nErrorCode) + L"]: " + strDetail;
}

CppSQLite3Exception::~CppSQLite3Exception() = default;

const wchar_t* CppSQLite3Exception::ErrorCodeAsString(int nErrorCode) {
    static const wchar_t* const names[] = {
        L"SQLITE_OK",       L"SQLITE_ERROR",    L"SQLITE_INTERNAL",  L"SQLITE_PERM",     L"SQLITE_ABORT",
        L"SQLITE_BUSY",     L"SQLITE_LOCKED",   L"SQLITE_NOMEM",     L"SQLITE_READONLY", L"SQLITE_INTERRUPT",
        L"SQLITE_IOERR",    L"SQLITE_CORRUPT",  L"SQLITE_NOTFOUND",  L"SQLITE_FULL",     L"SQLITE_CANTOPEN",
        L"SQLITE_PROTOCOL", L"SQLITE_EMPTY",    L"SQLITE_SCHEMA",    L"SQLITE_TOOBIG",   L"SQLITE_CONSTRAINT",
        L"SQLITE_MISMATCH", L"SQLITE_MISUSE",   L"SQLITE_NOLFS",     L"SQLITE_AUTH",     L"SQLITE_FORMAT",
        L"SQLITE_RANGE",    L"SQLITE_NOTADB",
    };
    // Codes 0 to 26 index the table directly. Extended result codes are not reduced to their
    // primary code first, so any value past the table that the switch does not match gives
    // UNKNOWN_ERROR.
    if (nErrorCode >= 0 && nErrorCode < static_cast<int>(sizeof names / sizeof names[0])) return names[nErrorCode];
    switch (nErrorCode) {
        case SQLITE_ROW: return L"SQLITE_ROW";
        case SQLITE_DONE: return L"SQLITE_DONE";
        case CPPSQLITE_ERROR: return L"CPPSQLITE_ERROR";
        default: return L"UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* pDB, sqlite3_stmt* pVM, bool bEof, bool bOwnVM)
    : m_pDB(pDB), m_pVM(pVM), m_bEof(bEof), m_nCols(pVM ? sqlite3_column_count(pVM) : 0), m_bOwnVM(bOwnVM) {}

// The source is left with no statement, at its end and not owning, so its destructor finalises
// nothing.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_pDB(std::exchange(other.m_pDB, nullptr)),
      m_pVM(std::exchange(other.m_pVM, nullptr)),
      m_bEof(std::exchange(other.m_bEof, true)),
      m_nCols(std::exchange(other.m_nCols, 0)),
      m_bOwnVM(std::exchange(other.m_bOwnVM, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        // The statement held now is finalised first when owned, with its result discarded.
        if (m_pVM && m_bOwnVM) sqlite3_finalize(m_pVM);
        m_pDB = std::exchange(other.m_pDB, nullptr);
        m_pVM = std::exchange(other.m_pVM, nullptr);
        m_bEof = std::exchange(other.m_bEof, true);
        m_nCols = std::exchange(other.m_nCols, 0);
        m_bOwnVM = std::exchange(other.m_bOwnVM, false);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    // A finalisation error here has nowhere to go.
    if (m_pVM && m_bOwnVM) sqlite3_finalize(m_pVM);
}

void CppSQLite3Query::CheckVM() const {
    if (!m_pVM) throw CppSQLite3Exception(CPPSQLITE_ERROR, L"Null Virtual Machine pointer");
}

void CppSQLite3Query::CheckField(int nField) const {
    CheckVM();
    // Valid indices run from 0 to one less than the column count taken when the query was built.
    if (nField < 0 || nField >= m_nCols) throw CppSQLite3Exception(CPPSQLITE_ERROR, L"Invalid field index requested");
}

int CppSQLite3Query::NumFields() const {
    CheckVM();
    return m_nCols;
}

std::wstring CppSQLite3Query::FieldText(int nField) const {
    CheckField(nField);
    // Length first would be wrong: sqlite3_column_bytes16 must follow the text conversion.
    const void* text = sqlite3_column_text16(m_pVM, nField);
    // A NULL column gives empty text, the same as an empty string; FieldIsNull tells them apart.
    if (!text) return std::wstring();
    int bytes = sqlite3_column_bytes16(m_pVM, nField);
    // The byte count excludes the terminator and is halved into UTF-16 units, which matches
    // wchar_t on Windows.
    return std::wstring(static_cast<const wchar_t*>(text), static_cast<size_t>(bytes) / sizeof(wchar_t));
}

bool CppSQLite3Query::FieldIsNull(int nField) const {
    CheckField(nField);
    return sqlite3_column_type(m_pVM, nField) == SQLITE_NULL;
}

bool CppSQLite3Query::AtEnd() const {
    CheckVM();
    return m_bEof;
}

void CppSQLite3Query::NextRow() {
    CheckVM();
    int rc = sqlite3_step(m_pVM);
    if (rc == SQLITE_DONE) {
        m_bEof = true;
    } else if (rc == SQLITE_ROW) {
        m_bEof = false;
    } else {
        // After a step error, the message is read, the statement is finalised and the query ends,
        // whether or not it owned the statement; later calls throw "Null Virtual Machine pointer".
        // Finalize's code is thrown unless it is SQLITE_OK, and then the step's code is.
        std::wstring detail = ConnectionMessage(m_pDB);
        int code = sqlite3_finalize(m_pVM);
        m_pVM = nullptr;
        m_bEof = true;
        throw CppSQLite3Exception(code != SQLITE_OK ? code : rc, detail);
    }
}

void CppSQLite3Query::Finalize() {
    // The query is ended before sqlite3_finalize runs, so it is already empty when the throw
    // leaves. A statement it does not own is only dropped, never finalised.
    if (m_pVM && m_bOwnVM) {
        sqlite3_stmt* vm = std::exchange(m_pVM, nullptr);
        m_bEof = true;
        int rc = sqlite3_finalize(vm);
        if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, ConnectionMessage(m_pDB));
    }
    m_pVM = nullptr;
    m_bEof = true;
}

// ---------------------------------------------------------------------------------------------

CppSQLite3DB::CppSQLite3DB(int nBusyTimeoutMs) : m_nBusyTimeoutMs(nBusyTimeoutMs) {}

CppSQLite3DB::CppSQLite3DB(CppSQLite3DB&& other) noexcept
    : m_pDB(std::exchange(other.m_pDB, nullptr)), m_nBusyTimeoutMs(other.m_nBusyTimeoutMs) {}

CppSQLite3DB& CppSQLite3DB::operator=(CppSQLite3DB&& other) noexcept {
    if (this != &other) {
        Close();
        m_pDB = std::exchange(other.m_pDB, nullptr);
        m_nBusyTimeoutMs = other.m_nBusyTimeoutMs;
    }
    return *this;
}

CppSQLite3DB::~CppSQLite3DB() { Close(); }

void CppSQLite3DB::Open(const std::wstring& strPath, bool bReadOnly) {
    // Any open connection is closed first, even when the new open then fails. Read-only opens an
    // existing file only; read-write also creates a missing one. The path must be non-empty and
    // storable, since it is converted to UTF-8.
    Close();
    if (strPath.empty() || !IsStorableText(strPath))
        throw CppSQLite3Exception(SQLITE_CANTOPEN, L"unusable database path");
    sqlite3* pDB = nullptr;
    const int flags = bReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(win::WideToUtf8(strPath).c_str(), &pDB, flags, nullptr);
    if (rc == SQLITE_OK) {
        // Before the first statement reads the schema.
        rc = sqlite3_db_config(pDB, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_db_config(pDB, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(pDB, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::wstring detail = pDB ? ConnectionMessage(pDB) : std::wstring(L"out of memory");
        // A handle is returned even on failure and must be released.
        sqlite3_close(pDB);
        throw CppSQLite3Exception(rc, detail);
    }
    m_pDB = pDB;
    // The stored timeout applies to the new handle, so a timeout set before Open still takes
    // effect.
    SetBusyTimeout(m_nBusyTimeoutMs);
}

// Refuses NUL and unpaired surrogates. A high surrogate D800-DBFF must be followed by a low one
// DC00-DFFF, and a lone low one fails; L"a\xD83D" fails, while L"\xD83D\xDE00" passes and skips
// both units.
bool CppSQLite3DB::IsStorableText(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\0') return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void CppSQLite3DB::Close() noexcept {
    if (!m_pDB) return;
    // sqlite3_close_v2 never leaves the handle behind: a statement still alive (a query
    // outliving its connection) keeps it as a zombie until that statement is finalised.
    sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
}

void CppSQLite3DB::SetBusyTimeout(int nMillisecs) {
    // Remembered without a connection too, for the next Open.
    m_nBusyTimeoutMs = nMillisecs;
    if (m_pDB) sqlite3_busy_timeout(m_pDB, nMillisecs);
}

void CppSQLite3DB::CheckDB() const {
    if (!m_pDB) throw CppSQLite3Exception(CPPSQLITE_ERROR, L"Database not open");
}

// Returns a prepared statement with every value bound, owned by the caller; on any throw, the
// UniqueStatement finalises it. SQLITE_TRANSIENT makes SQLite copy each value, so views into
// temporaries may end after the call.
sqlite3_stmt* CppSQLite3DB::Compile(const std::wstring& strSql, std::initializer_list<std::wstring_view> values) {
    CheckDB();
    // Caps the length at INT_MAX/2 - 1 characters, so the doubled byte count passed as int cannot
    // overflow.
    if (strSql.size() > static_cast<size_t>(INT_MAX / 2 - 1))
        throw CppSQLite3Exception(SQLITE_TOOBIG, L"statement too long");
    UniqueStatement vm;
    // The length is given in bytes, so the text is never read past its end.
    int rc = sqlite3_prepare16_v2(m_pDB, strSql.c_str(), static_cast<int>(strSql.size() * sizeof(wchar_t)), vm.put(),
                                  nullptr);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, ConnectionMessage(m_pDB));
    // Only white space or a comment: nothing to run.
    if (!vm) throw CppSQLite3Exception(CPPSQLITE_ERROR, L"Empty statement");
    // The number of placeholders must equal the number of values exactly; "a=? AND b=?" with one
    // value throws SQLITE_RANGE before anything is bound.
    if (sqlite3_bind_parameter_count(vm.get()) != static_cast<int>(values.size()))
        throw CppSQLite3Exception(SQLITE_RANGE, L"wrong number of values for the statement");
    int index = 1;
    for (std::wstring_view value : values) {
        if (!IsStorableText(value)) throw CppSQLite3Exception(SQLITE_MISMATCH, L"text cannot be stored exactly");
        if (value.size() > static_cast<size_t>(INT_MAX / 2 - 1)) throw CppSQLite3Exception(SQLITE_TOOBIG, L"text too long");
        // An empty view may have no data pointer, which SQLite would bind as NULL.
        const void* data = value.empty() ? static_cast<const void*>(L"") : value.data();
        rc = sqlite3_bind_text16(vm.get(), index++, data, static_cast<int>(value.size() * sizeof(wchar_t)),
                                 SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, ConnectionMessage(m_pDB));
    }
    return vm.release();
}

// Steps once, so only the first row of a statement that returns rows is produced. sqlite3_changes
// counts the connection's last completed INSERT, UPDATE or DELETE, so a SELECT reports the count
// left by an earlier statement.
int CppSQLite3DB::ExecuteStatement(const std::wstring& strSql, std::initializer_list<std::wstring_view> values) {
    CheckDB();
    for (int attempt = 0;; ++attempt) {
        UniqueStatement vm(Compile(strSql, values));
        int rc = sqlite3_step(vm.get());
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            int changes = sqlite3_changes(m_pDB);
            rc = sqlite3_finalize(vm.release());
            if (rc == SQLITE_OK) return changes;
            // With kMaxSchemaRetries at 16, attempts 0 to 15 may retry, so at most 17 compilations
            // run before the code is thrown.
            if (rc == SQLITE_SCHEMA && attempt < kMaxSchemaRetries) continue;
            throw CppSQLite3Exception(rc, ConnectionMessage(m_pDB));
        }
        std::wstring detail = ConnectionMessage(m_pDB);
        int finalRc = sqlite3_finalize(vm.release());
        // A plain SQLITE_ERROR from the step is thrown at once, with no schema retry.
        if (rc == SQLITE_ERROR) throw CppSQLite3Exception(SQLITE_ERROR, detail);
        if (finalRc == SQLITE_SCHEMA && attempt < kMaxSchemaRetries) continue;
        // A statement that did not run (busy, read-only, constraint, I/O) is a failure, never
        // a success.
        throw CppSQLite3Exception(finalRc != SQLITE_OK ? finalRc : rc, detail);
    }
}

// The first step is taken here, so the query starts on its first row, or at its end when the
// result is empty. Only a compile or first-step failure is retried; later errors come from
// NextRow.
CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::wstring& strSql, std::initializer_list<std::wstring_view> values) {
    CheckDB();
    for (int attempt = 0;; ++attempt) {
        UniqueStatement vm(Compile(strSql, values));
        int rc = sqlite3_step(vm.get());
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return CppSQLite3Query(m_pDB, vm.release(), rc == SQLITE_DONE, true);
        std::wstring detail = ConnectionMessage(m_pDB);
        int finalRc = sqlite3_finalize(vm.release());
        if (finalRc == SQLITE_SCHEMA && attempt < kMaxSchemaRetries) continue;
        throw CppSQLite3Exception(finalRc != SQLITE_OK ? finalRc : rc, detail);
    }
}
