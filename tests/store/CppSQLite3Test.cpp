/*
 * Tests the SQLite wrapper end to end. It checks how the exception composes messages from a result
 * code, and how statements report changed rows while queries step through rows. It also checks how
 * closed connections, finished queries, SQLite errors, locks, foreign files, read-only opens and
 * bad bound values surface as exception codes. Each test opens its own database in a temporary
 * folder. RaisedCode runs a call and returns the code it raised, or -1 when it raised none, so the
 * expectations compare plain numbers.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "store/CppSQLite3.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs the call and returns the code of the exception it raised; -1 when it raised nothing.
template <class TFunction>
int RaisedCode(TFunction&& function, std::wstring* message = nullptr) {
    try {
        function();
    } catch (const CppSQLite3Exception& e) {
        if (message) *message = e.ErrorMessage();
        return e.ErrorCode();
    }
    return -1;
}

}  // namespace

// The message is the code's name, the number in brackets, a colon and the detail. Codes outside
// the named set, including negative and large ones, are named UNKNOWN_ERROR, and 1000 is the
// wrapper's own CPPSQLITE_ERROR.
TEST(CppSQLite3Exception, BuildsMessageFromCodeNameCodeAndDetail) {
    struct Case {
        int code;
        const wchar_t* message;
    } cases[] = {
        {0, L"SQLITE_OK[0]: detail"},
        {5, L"SQLITE_BUSY[5]: detail"},
        {17, L"SQLITE_SCHEMA[17]: detail"},
        {25, L"SQLITE_RANGE[25]: detail"},
        {26, L"SQLITE_NOTADB[26]: detail"},
        {100, L"SQLITE_ROW[100]: detail"},
        {101, L"SQLITE_DONE[101]: detail"},
        {1000, L"CPPSQLITE_ERROR[1000]: detail"},
        {27, L"UNKNOWN_ERROR[27]: detail"},
        {-1, L"UNKNOWN_ERROR[-1]: detail"},
        {2067, L"UNKNOWN_ERROR[2067]: detail"},
    };
    for (const auto& c : cases) {
        CppSQLite3Exception e(c.code, L"detail");
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_EQ(e.ErrorMessage(), c.message);
    }
}

// A fresh connection is closed and has a busy timeout of 60000; both a statement and a query on it
// raise CPPSQLITE_ERROR.
TEST(CppSQLite3DB, ClosedConnectionRaisesDatabaseNotOpen) {
    CppSQLite3DB db;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.BusyTimeout(), 60000);
    std::wstring message;
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"CREATE TABLE t (a)"); }, &message), CPPSQLITE_ERROR);
    EXPECT_EQ(message, L"CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT 1"); }), CPPSQLITE_ERROR);
}

// ExecuteStatement returns the number of rows changed: 0 for CREATE, 3 for the three-row INSERT,
// and 2 for the DELETE of b = 2 and b = 3. A query starts on its first row, and NextRow steps on
// until AtEnd.
TEST(CppSQLite3DB, RunsStatementsAndReadsRows) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File(L"a.db"));
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(db.ExecuteStatement(L"CREATE TABLE t (a TEXT, b INTEGER)"), 0);
    // Accented, symbol and Cyrillic letters plus an emoji that needs a surrogate pair, to check
    // the text survives the round trip through the database.
    const std::wstring unusual = L"caf\u00e9 \u20ac \U0001F600 \u0436";
    EXPECT_EQ(db.ExecuteStatement(L"INSERT INTO t VALUES ('one', 1), ('" + unusual + L"', 2), (NULL, 3)"), 3);

    CppSQLite3Query query = db.ExecuteQuery(L"SELECT a, b FROM t ORDER BY b");
    ASSERT_FALSE(query.AtEnd());
    EXPECT_EQ(query.NumFields(), 2);
    EXPECT_EQ(query.FieldText(0), L"one");
    EXPECT_EQ(query.FieldText(1), L"1");
    query.NextRow();
    EXPECT_EQ(query.FieldText(0), unusual);
    query.NextRow();
    EXPECT_TRUE(query.FieldIsNull(0));
    // A NULL field reads back as an empty text; FieldIsNull tells it apart from a stored empty
    // text.
    EXPECT_EQ(query.FieldText(0), L"");
    query.NextRow();
    EXPECT_TRUE(query.AtEnd());

    EXPECT_TRUE(db.ExecuteQuery(L"SELECT a FROM t WHERE b > 10").AtEnd());
    EXPECT_EQ(db.ExecuteStatement(L"DELETE FROM t WHERE b >= 2"), 2);
}

// A two-column result accepts only field indexes 0 and 1. After Finalize, or on a query that never
// had a statement, every access raises CPPSQLITE_ERROR.
TEST(CppSQLite3Query, RaisesOnBadFieldAndAfterFinalize) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File(L"a.db"));
    CppSQLite3Query query = db.ExecuteQuery(L"SELECT 1, 2");
    std::wstring message;
    for (int field : {-1, 2, 1000}) {
        EXPECT_EQ(RaisedCode([&] { query.FieldText(field); }, &message), CPPSQLITE_ERROR) << field;
        EXPECT_EQ(message, L"CPPSQLITE_ERROR[1000]: Invalid field index requested");
    }
    query.Finalize();
    EXPECT_EQ(RaisedCode([&] { query.AtEnd(); }, &message), CPPSQLITE_ERROR);
    EXPECT_EQ(message, L"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(RaisedCode([&] { query.NextRow(); }), CPPSQLITE_ERROR);
    EXPECT_EQ(RaisedCode([&] { query.FieldText(0); }), CPPSQLITE_ERROR);
    // A default query has no statement either.
    CppSQLite3Query empty;
    EXPECT_EQ(RaisedCode([&] { empty.NumFields(); }), CPPSQLITE_ERROR);
}

// SQLite's own errors arrive with SQLite's code (1 for a syntax error or a missing table, 19 for
// the duplicate key) and its message text. A statement of blanks only is refused with
// CPPSQLITE_ERROR.
TEST(CppSQLite3DB, ReportsSqliteErrorsWithCodeAndMessage) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File(L"a.db"));
    db.ExecuteStatement(L"CREATE TABLE t (k TEXT PRIMARY KEY)");
    db.ExecuteStatement(L"INSERT INTO t VALUES ('x')");

    std::wstring message;
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"SELEC nonsense"); }, &message), 1);
    EXPECT_NE(message.find(L"syntax error"), std::wstring::npos) << message;
    EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT * FROM missing"); }, &message), 1);
    EXPECT_NE(message.find(L"no such table"), std::wstring::npos) << message;
    // A statement that was refused must not look like one that ran.
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"INSERT INTO t VALUES ('x')"); }, &message), 19);
    EXPECT_EQ(message.rfind(L"SQLITE_CONSTRAINT[19]: ", 0), 0u) << message;
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"   "); }), CPPSQLITE_ERROR);
    // The connection stays usable after errors.
    EXPECT_EQ(db.ExecuteStatement(L"INSERT INTO t VALUES ('y')"), 1);
}

// Opening under a missing folder raises 14 and leaves the connection closed. A file that is not a
// database opens without complaint, and the first statement or query raises 26. The 37-byte
// sentence doubled six times gives 2368 bytes, and the file is still the same byte for byte
// afterwards.
TEST(CppSQLite3DB, OpenFailsForMissingFolderAndStatementsFailOnForeignFile) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    EXPECT_EQ(RaisedCode([&] { db.Open(folder.File(L"no such folder\\a.db")); }), 14);
    EXPECT_FALSE(db.IsOpen());

    std::string text = "This is a text file, not a database. ";
    for (int i = 0; i < 6; ++i) text += text;
    std::wstring path = folder.WriteFile(L"text.db", text);
    db.Open(path);
    EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT * FROM sqlite_master"); }), 26);
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"CREATE TABLE t (a)"); }), 26);
    db.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), text);
}

// holder keeps an exclusive transaction open. db waits out the busy timeout of 50 passed to its
// constructor, then raises 5 for writes and reads alike. After COMMIT the same connection works
// and sees both rows.
TEST(CppSQLite3DB, LockedDatabaseFailsAfterBusyTimeoutAndWorksOnceUnlocked) {
    kvtest::TempFolder folder;
    std::wstring path = folder.File(L"a.db");
    CppSQLite3DB holder;
    holder.Open(path);
    holder.ExecuteStatement(L"CREATE TABLE t (a)");
    holder.ExecuteStatement(L"BEGIN EXCLUSIVE");
    holder.ExecuteStatement(L"INSERT INTO t VALUES (1)");

    CppSQLite3DB db(50);
    db.Open(path);
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"INSERT INTO t VALUES (2)"); }), 5);
    EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT * FROM t"); }), 5);

    holder.ExecuteStatement(L"COMMIT");
    EXPECT_EQ(db.ExecuteStatement(L"INSERT INTO t VALUES (2)"), 1);
    CppSQLite3Query query = db.ExecuteQuery(L"SELECT count(*) FROM t");
    EXPECT_EQ(query.FieldText(0), L"2");
}

// A moved-from connection is closed and a moved-from query raises, while the targets carry on.
TEST(CppSQLite3DB, MovedConnectionAndQueryKeepWorking) {
    kvtest::TempFolder folder;
    CppSQLite3DB first;
    first.Open(folder.File(L"a.db"));
    CppSQLite3DB second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    CppSQLite3Query query = second.ExecuteQuery(L"SELECT 'kept'");
    CppSQLite3Query moved = std::move(query);
    EXPECT_EQ(moved.FieldText(0), L"kept");
    EXPECT_EQ(RaisedCode([&] { query.FieldText(0); }), CPPSQLITE_ERROR);
}

// Texts are bound as parameters, so quotes and SQL stay data. IsStorableText rejects lone or
// reversed surrogates and an embedded NUL, and binding such a text raises 20 before anything is
// stored.
TEST(CppSQLite3DB, BindsValuesAndRefusesTextsItCannotStoreExactly) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File(L"a.db"));
    db.ExecuteStatement(L"CREATE TABLE t (a TEXT)");
    struct Case {
        std::wstring text;
        bool storable;
    } cases[] = {
        {L"", true},
        {L"'", true},
        {L"x'); DROP TABLE t; --", true},
        {L".\U0001F600", true},
        {L"\xD800", false},
        {L".x\xD800'", false},
        {L".x\xDC00'", false},
        {L"\xDC00\xD800", false},
        {std::wstring(L".a\0b", 4), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CppSQLite3DB::IsStorableText(c.text), c.storable);
        EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"INSERT INTO t VALUES (?1)", {c.text}); }),
                  c.storable ? -1 : 20);
        if (c.storable) {
            CppSQLite3Query query = db.ExecuteQuery(L"SELECT count(*) FROM t WHERE a=?1", {c.text});
            EXPECT_EQ(query.FieldText(0), L"1");
        } else {
            EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT count(*) FROM t WHERE a=?1", {c.text}); }), 20);
        }
    }
    // Four of the nine texts are storable, so the table has four rows.
    CppSQLite3Query count = db.ExecuteQuery(L"SELECT count(*), count(a) FROM t");
    EXPECT_EQ(count.FieldText(0), L"4");
    // An empty text is stored as an empty text, not as NULL.
    EXPECT_EQ(count.FieldText(1), L"4");

    std::wstring message;
    // A value count that differs from the statement's parameters, too few or too many, raises 25,
    // and the statement does not run, as the unchanged count of 4 shows.
    EXPECT_EQ(RaisedCode([&] { db.ExecuteQuery(L"SELECT ?1, ?2", {L"one"}); }, &message), 25) << message;
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"DELETE FROM t", {L"extra"}); }), 25);
    EXPECT_EQ(db.ExecuteQuery(L"SELECT count(*) FROM t").FieldText(0), L"4");
}

// Connections open with trusted_schema off and in defensive mode: even with writable_schema set,
// the UPDATE of sqlite_master raises and the stored schema is unchanged.
TEST(CppSQLite3DB, ConnectionsAreDefensiveAndDoNotTrustTheirSchema) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File(L"a.db"));
    EXPECT_EQ(db.ExecuteQuery(L"PRAGMA trusted_schema").FieldText(0), L"0");
    db.ExecuteStatement(L"CREATE TABLE t (a)");
    // Defensive: the schema cannot be rewritten by hand.
    db.ExecuteStatement(L"PRAGMA writable_schema=ON");
    EXPECT_NE(RaisedCode([&] { db.ExecuteStatement(L"UPDATE sqlite_master SET sql='CREATE TABLE t (b)'"); }), -1);
    EXPECT_EQ(db.ExecuteQuery(L"SELECT sql FROM sqlite_master WHERE name='t'").FieldText(0), L"CREATE TABLE t (a)");
}

// A read-only open does not create a missing file: it raises 14 and leaves no file behind. An
// INSERT on an existing file raises 8, and the file's bytes are the same before and after. The
// writer sits in its own block so that it is destroyed before the bytes are read.
TEST(CppSQLite3DB, ReadOnlyConnectionNeverCreatesOrWrites) {
    kvtest::TempFolder folder;
    CppSQLite3DB db;
    EXPECT_EQ(RaisedCode([&] { db.Open(folder.File(L"missing.db"), true); }), 14);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(::GetFileAttributesW(folder.File(L"missing.db").c_str()), INVALID_FILE_ATTRIBUTES);

    {
        CppSQLite3DB writer;
        writer.Open(folder.File(L"a.db"));
        writer.ExecuteStatement(L"CREATE TABLE t (a)");
        writer.ExecuteStatement(L"INSERT INTO t VALUES (?1)", {L"kept"});
    }
    const std::string before = kvtest::ReadFileBytes(folder.File(L"a.db"));
    db.Open(folder.File(L"a.db"), true);
    EXPECT_EQ(db.ExecuteQuery(L"SELECT a FROM t").FieldText(0), L"kept");
    EXPECT_EQ(RaisedCode([&] { db.ExecuteStatement(L"INSERT INTO t VALUES ('new')"); }), 8);
    db.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(folder.File(L"a.db")), before);
}
