/*
 * Exercises CDBManager against real SQLite files in a temporary folder: an extension database
 * (kv_db.db) that is only read, an ignore list (kv_ignore.db) and a history log (kv_history.db)
 * that are read and written. The fixture opens a manager on an empty folder, which creates all
 * three files and their tables, and then fills the extension tables through a separate
 * CppSQLite3DB connection, so Open must come before FillExtensionDatabase. Every operation returns
 * an int, 1 for success and 0 for failure or no row. The tests check that odd texts, damaged,
 * locked or journalled files and closed managers give 0 without throwing and without changing
 * bytes on disk.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "store/DBManager.h"
#include "tests/support/TempFolder.h"
#include "win/Paths.h"
#include "win/UniqueHandle.h"

namespace {

// Fills the extension database of a folder the way the installed file is filled.
void FillExtensionDatabase(const std::wstring& folder) {
    // The tables written below must already exist, so this only works after CDBManager::Open has
    // created kv_db.db in the folder.
    CppSQLite3DB db;
    db.Open(win::JoinPath(folder, L"kv_db.db"));
    // Three types, with ids 1 to 3; no type has id 99.
    db.ExecuteStatement(L"INSERT INTO type (id, name) VALUES (1, 'document file type'), (2, 'audio file type'), "
                        L"(3, 'text file type')");
    // The rows cover the edge cases the lookups meet: 'o''brien' is the SQL escape for the stored
    // text o'brien; nodefault has a NULL default file type; orphan points at type 99, which has no
    // row, so it has a default file type but no type name. Only pdf, mp3 and o'brien have
    // must_scan = 1.
    db.ExecuteStatement(
        L"INSERT INTO extension (ext, type_id, default_filetype, must_scan) VALUES "
        L"('pdf', 1, 'AcroExch.Document', 1), ('mp3', 2, 'mp3file', 1), ('txt', 3, 'txtfile', 0), "
        L"('o''brien', 3, 'quote''file', 1), ('nodefault', 3, NULL, 0), ('orphan', 99, 'orphanfile', 0)");
}

// Records a gtest failure if GetHistory does not return 1, but still returns whatever was
// collected.
std::vector<std::wstring> History(CDBManager& db) {
    std::vector<std::wstring> events;
    EXPECT_EQ(db.GetHistory(&events), 1);
    return events;
}

// Flattens each item to "extension|category", so a whole ignore list can be compared in one
// EXPECT.
std::vector<std::wstring> IgnoredExtensions(CDBManager& db) {
    std::vector<std::unique_ptr<CIgnoredItem>> items;
    EXPECT_EQ(db.GetIgnoredItems(&items), 1);
    std::vector<std::wstring> names;
    for (const auto& item : items) names.push_back(item->m_strExtension + L"|" + item->m_strCategory);
    return names;
}

// What an association record offers to the ignore list.
struct FakeRecord {
    // Stands in for an association record; the overload of AddIgnored that takes a record pointer
    // reads only these two getters.
    std::wstring name, description;
    const std::wstring& GetName() const { return name; }
    const std::wstring& GetDescription() const { return description; }
};

// Each test gets a fresh folder. m_folder is declared first, so m_db is destroyed before it, and
// the manager's files are closed before the folder object goes away.
class DBManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body runs.
        ASSERT_EQ(m_db.Open(m_folder.Path()), 1);
        FillExtensionDatabase(m_folder.Path());
    }
    kvtest::TempFolder m_folder;
    CDBManager m_db;
};

}  // namespace

// FormatHistoryEvent is static, so no database is needed. It zero-pads a single-digit month, day
// and minute to two digits, and drops the seconds.
TEST(CDBManager, FormatsHistoryLineWithLocalDateAndTime) {
    SYSTEMTIME time{};
    time.wYear = 2009;
    time.wMonth = 3;
    time.wDay = 7;
    time.wHour = 14;
    time.wMinute = 5;
    time.wSecond = 59;
    EXPECT_EQ(CDBManager::FormatHistoryEvent(time, L"Extension fixed:  Kavendor Scan fixed a problem with extension .pdf"),
              L"2009-03-07 14:05, Extension fixed:  Kavendor Scan fixed a problem with extension .pdf");
    time.wMonth = 12;
    time.wDay = 31;
    time.wHour = 0;
    time.wMinute = 0;
    // Text containing % and %s passes through unchanged, which shows that the event text is never
    // used as a format string.
    EXPECT_EQ(CDBManager::FormatHistoryEvent(time, L"100% done %s"), L"2009-12-31 00:00, 100% done %s");
}

// On 0 GetTypeName leaves its out parameter as it was, which the "untouched" sentinel detects.
// Exactly one leading dot is stripped: ".pdf" and "pdf" both match, "..pdf" does not. Quotes and
// SQL-like text are matched literally and find no row.
TEST_F(DBManagerTest, LooksUpExtensionsWithOrWithoutOneLeadingDot) {
    struct Case {
        const wchar_t* ext;
        const wchar_t* type;  // null: no row
        const wchar_t* fileType;
    } cases[] = {
        {L".pdf", L"document file type", L"AcroExch.Document"},
        {L"pdf", L"document file type", L"AcroExch.Document"},
        {L"..pdf", nullptr, L""},
        {L".o'brien", L"text file type", L"quote'file"},
        {L"o'brien", L"text file type", L"quote'file"},
        {L".nodefault", L"text file type", L""},
        {L".orphan", nullptr, L"orphanfile"},
        {L".unknown", nullptr, L""},
        {L"", nullptr, L""},
        {L"'", nullptr, L""},
        {L"x' OR '1'='1", nullptr, L""},
    };
    // Expects 1 only where a type name exists. So ".orphan" returns 0 from GetTypeName yet still
    // gives "orphanfile" from GetDefaultFileType, because that lookup does not need the type row.
    for (const auto& c : cases) {
        std::wstring name = L"untouched";
        EXPECT_EQ(m_db.GetTypeName(c.ext, name), c.type ? 1 : 0) << c.ext;
        EXPECT_EQ(name, c.type ? c.type : L"untouched") << c.ext;
        EXPECT_EQ(m_db.GetDefaultFileType(c.ext), c.fileType) << c.ext;
    }
}

TEST_F(DBManagerTest, ListsMustScanExtensionsWithLeadingDot) {
    // The pre-filled entry shows that GetMustScanExtensions appends to the list rather than
    // replacing it.
    std::vector<std::wstring> list = {L".keep"};
    EXPECT_EQ(m_db.GetMustScanExtensions(list), 1);
    // The result order is not relied on, so the list is sorted before it is compared.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::wstring>{L".keep", L".mp3", L".o'brien", L".pdf"}));
}

// Checks the whole life of the ignore list: adding, listing in insertion order, exact-name lookup,
// removing one entry, and clearing.
TEST_F(DBManagerTest, IgnoreListAddsOnceFindsRemovesAndClears) {
    EXPECT_EQ(m_db.IsIgnored(L".pdf"), 0);
    std::vector<std::wstring> names = IgnoredExtensions(m_db);
    EXPECT_TRUE(names.empty());

    EXPECT_EQ(m_db.AddIgnored(L".pdf", L"document file type"), 1);
    // A second add of the same extension still returns 1, but the listing below shows that only
    // the first category is kept.
    EXPECT_EQ(m_db.AddIgnored(L".pdf", L"other text"), 1);
    FakeRecord quoted{L".it's", L"o'clock file type"};
    EXPECT_EQ(m_db.AddIgnored(&quoted), 1);
    FakeRecord hostile{L".x'); delete from ignoreditems; --", L"'"};
    EXPECT_EQ(m_db.AddIgnored(&hostile), 1);
    // The cast picks the record-pointer overload; a null record returns 0 and stores nothing.
    EXPECT_EQ(m_db.AddIgnored(static_cast<const FakeRecord*>(nullptr)), 0);

    // Entries come back in the order they were added, and the quotes and SQL text are stored
    // unchanged.
    EXPECT_EQ(IgnoredExtensions(m_db), (std::vector<std::wstring>{L".pdf|document file type",
                                                                 L".it's|o'clock file type",
                                                                 L".x'); delete from ignoreditems; --|'"}));
    EXPECT_EQ(m_db.IsIgnored(L".pdf"), 1);
    EXPECT_EQ(m_db.IsIgnored(L".it's"), 1);
    EXPECT_EQ(m_db.IsIgnored(hostile.name), 1);
    // The ignore list keeps the record's form: the dot belongs to the name.
    EXPECT_EQ(m_db.IsIgnored(L"pdf"), 0);

    // RemoveIgnored matches on the extension alone, so an empty category still removes ".it's".
    CIgnoredItem item(L".it's", L"");
    EXPECT_EQ(m_db.RemoveIgnored(&item), 1);
    EXPECT_EQ(m_db.IsIgnored(L".it's"), 0);
    EXPECT_EQ(m_db.IsIgnored(L".pdf"), 1);
    EXPECT_EQ(m_db.RemoveIgnored(static_cast<const CIgnoredItem*>(nullptr)), 0);

    EXPECT_EQ(m_db.ClearIgnored(), 1);
    EXPECT_TRUE(IgnoredExtensions(m_db).empty());
    // A null output vector is refused with 0 rather than dereferenced.
    EXPECT_EQ(m_db.GetIgnoredItems(nullptr), 0);
}

// Empty text is refused with 0. Sixty events are added and must come back in order, each with its
// time prefix.
TEST_F(DBManagerTest, HistoryKeepsOrderPrefixesTimeAndSkipsEmptyText) {
    EXPECT_TRUE(History(m_db).empty());
    EXPECT_EQ(m_db.AddHistoryEvent(L""), 0);
    std::vector<std::wstring> texts;
    for (int i = 0; i < 60; ++i) texts.push_back(L"event " + std::to_wstring(i) + L" for '.x' at 100%");
    for (const auto& text : texts) EXPECT_EQ(m_db.AddHistoryEvent(text), 1);

    std::vector<std::wstring> events = History(m_db);
    ASSERT_EQ(events.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::wstring& line = events[i];
        // "yyyy-mm-dd hh:mm, " then the text.
        ASSERT_EQ(line.size(), 18 + texts[i].size()) << line;
        EXPECT_EQ(line.substr(18), texts[i]);
        for (size_t pos : {4u, 7u}) EXPECT_EQ(line[pos], L'-') << line;
        EXPECT_EQ(line.substr(10, 1), L" ");
        EXPECT_EQ(line.substr(13, 1), L":");
        EXPECT_EQ(line.substr(16, 2), L", ");
        for (size_t pos : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u}) EXPECT_TRUE(iswdigit(line[pos])) << line;
    }
    std::vector<std::wstring> appended = {L"kept"};
    // GetHistory also appends, so the line already in the vector stays at the front.
    EXPECT_EQ(m_db.GetHistory(&appended), 1);
    EXPECT_EQ(appended.size(), texts.size() + 1);
    EXPECT_EQ(appended.front(), L"kept");
    EXPECT_EQ(m_db.GetHistory(nullptr), 0);

    EXPECT_EQ(m_db.ClearHistory(), 1);
    EXPECT_TRUE(History(m_db).empty());
}

// Writes rows straight into the events table with explicit times, inserted out of time order.
TEST_F(DBManagerTest, HistoryEventsOfTheSameInstantKeepTheirOrder) {
    {
        CppSQLite3DB raw;
        raw.Open(m_folder.File(L"kv_history.db"));
        raw.ExecuteStatement(L"INSERT INTO events (event, eventtime) VALUES ('late', '2030-01-01 00:00:00.000')");
        for (int i = 0; i < 40; ++i)
            raw.ExecuteStatement(L"INSERT INTO events (event, eventtime) VALUES ('same " + std::to_wstring(i) +
                                 L"', '2020-05-05 10:10:10.100')");
        // The history is read in ascending eventtime order, so "early" comes first although it was
        // inserted last. The 40 rows with equal times keep their insertion order.
        raw.ExecuteStatement(L"INSERT INTO events (event, eventtime) VALUES ('early', '2010-01-01 00:00:00.000')");
    }
    std::vector<std::wstring> expected = {L"early"};
    for (int i = 0; i < 40; ++i) expected.push_back(L"same " + std::to_wstring(i));
    expected.push_back(L"late");
    // Rows written this way have no time prefix, and the whole lines match, so GetHistory returns
    // the stored text as it is. The prefix is part of the text that AddHistoryEvent stores.
    EXPECT_EQ(History(m_db), expected);
}

TEST_F(DBManagerTest, DataSurvivesReopeningByAnotherManager) {
    m_db.AddIgnored(L".mp3", L"audio file type");
    m_db.AddHistoryEvent(L"first");
    m_db.Close();
    // After Close every call returns its "nothing" answer instead of failing loudly.
    EXPECT_EQ(m_db.IsIgnored(L".mp3"), 0);  // closed: answers as if nothing were there

    // A second manager on the same folder sees both writes and the fixture's extension rows, so
    // the data is on disk and not only in the first manager.
    CDBManager other;
    ASSERT_EQ(other.Open(m_folder.Path()), 1);
    EXPECT_EQ(other.IsIgnored(L".mp3"), 1);
    ASSERT_EQ(History(other).size(), 1u);
    EXPECT_EQ(other.GetDefaultFileType(L".mp3"), L"mp3file");
}

TEST(CDBManager, EmptyDatabasesAnswerNothingAndAcceptWrites) {
    kvtest::TempFolder folder;
    CDBManager db;
    // An empty folder is enough: Open creates all three database files.
    ASSERT_EQ(db.Open(folder.Path()), 1);
    for (const wchar_t* name : {L"kv_db.db", L"kv_ignore.db", L"kv_history.db"})
        EXPECT_TRUE(win::FileExists(folder.File(name))) << name;
    std::wstring name = L"untouched";
    EXPECT_EQ(db.GetTypeName(L".pdf", name), 0);
    EXPECT_EQ(name, L"untouched");
    EXPECT_EQ(db.GetDefaultFileType(L".pdf"), L"");
    std::vector<std::wstring> list;
    // On an empty but valid database, GetMustScanExtensions still succeeds (1) with no entries;
    // compare the failure case, which returns 0.
    EXPECT_EQ(db.GetMustScanExtensions(list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(IgnoredExtensions(db).empty());
    EXPECT_TRUE(History(db).empty());
    EXPECT_EQ(db.AddIgnored(L".pdf", L"document file type"), 1);
    EXPECT_EQ(db.AddHistoryEvent(L"written"), 1);
    EXPECT_EQ(db.IsIgnored(L".pdf"), 1);
    EXPECT_EQ(History(db).size(), 1u);
}

TEST(CDBManager, CreatesMissingDatabasesFolder) {
    kvtest::TempFolder folder;
    std::wstring databases = folder.File(L"ProgramData\\Kavendor");
    CDBManager db;
    // The folder does not exist yet, including its parent, and Open creates the whole path.
    ASSERT_EQ(db.Open(databases), 1);
    EXPECT_TRUE(win::DirectoryExists(databases));
    EXPECT_EQ(db.AddIgnored(L".zip", L"archive file type"), 1);
    EXPECT_EQ(db.IsIgnored(L".zip"), 1);
}

// Every operation answers its failure result and raises nothing.
void ExpectEveryOperationFailsQuietly(CDBManager& db) {
    std::wstring name = L"untouched";
    EXPECT_EQ(db.GetTypeName(L".pdf", name), 0);
    EXPECT_EQ(name, L"untouched");
    EXPECT_EQ(db.GetDefaultFileType(L".pdf"), L"");
    std::vector<std::wstring> list = {L".keep"};
    // On failure the list keeps its ".keep" entry and nothing is appended, unlike the success
    // case.
    EXPECT_EQ(db.GetMustScanExtensions(list), 0);
    EXPECT_EQ(list, std::vector<std::wstring>{L".keep"});
    EXPECT_EQ(db.IsIgnored(L".pdf"), 0);
    EXPECT_EQ(db.AddIgnored(L".pdf", L"document file type"), 0);
    EXPECT_EQ(db.RemoveIgnored(L".pdf"), 0);
    EXPECT_EQ(db.ClearIgnored(), 0);
    std::vector<std::unique_ptr<CIgnoredItem>> items;
    EXPECT_EQ(db.GetIgnoredItems(&items), 0);
    EXPECT_TRUE(items.empty());
    std::vector<std::wstring> events;
    EXPECT_EQ(db.GetHistory(&events), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(db.ClearHistory(), 0);
    EXPECT_EQ(db.AddHistoryEvent(L"lost"), 0);
}

TEST(CDBManager, EveryOperationFailsQuietlyWhenTheFolderCannotExist) {
    kvtest::TempFolder folder;
    // A file where the folder should be.
    std::wstring blocked = folder.WriteFile(L"Kavendor", "not a folder");
    CDBManager db;
    EXPECT_EQ(db.Open(blocked), 0);
    ExpectEveryOperationFailsQuietly(db);
    // A manager whose Open has failed can be opened again; an empty path also fails.
    EXPECT_EQ(db.Open(L""), 0);
    ExpectEveryOperationFailsQuietly(db);
    CDBManager neverOpened;
    ExpectEveryOperationFailsQuietly(neverOpened);
    // The blocking file is neither deleted nor overwritten.
    EXPECT_EQ(kvtest::ReadFileBytes(blocked), "not a folder");
}

TEST(CDBManager, ForeignFilesAreLeftAloneAndTheOtherDatabasesStillWork) {
    // 4096 bytes that are not an SQLite file.
    const std::string garbage(4096, 'G');
    struct Case {
        const wchar_t* file;
        bool extensionsWork, ignoreWorks, historyWorks;
    } cases[] = {
        {L"kv_db.db", false, true, true},
        {L"kv_ignore.db", true, false, true},
        {L"kv_history.db", true, true, false},
    };
    for (const auto& c : cases) {
        kvtest::TempFolder folder;
        {
            // Its own scope closes this manager, which creates valid files first, before one file
            // is replaced with garbage.
            CDBManager setup;
            ASSERT_EQ(setup.Open(folder.Path()), 1);
        }
        FillExtensionDatabase(folder.Path());
        std::wstring damaged = folder.WriteFile(c.file, garbage);

        CDBManager db;
        // Open returns 0 if any one of the three databases cannot be used, but the manager still
        // serves the other two.
        EXPECT_EQ(db.Open(folder.Path()), 0) << c.file;
        EXPECT_EQ(db.GetDefaultFileType(L".pdf"), c.extensionsWork ? L"AcroExch.Document" : L"") << c.file;
        EXPECT_EQ(db.AddIgnored(L".pdf", L"document file type"), c.ignoreWorks ? 1 : 0) << c.file;
        EXPECT_EQ(db.IsIgnored(L".pdf"), c.ignoreWorks ? 1 : 0) << c.file;
        EXPECT_EQ(db.AddHistoryEvent(L"event"), c.historyWorks ? 1 : 0) << c.file;
        std::vector<std::wstring> events;
        EXPECT_EQ(db.GetHistory(&events), c.historyWorks ? 1 : 0) << c.file;
        db.Close();
        // The damaged file is left byte for byte as it was; Open neither recreates nor repairs it.
        EXPECT_EQ(kvtest::ReadFileBytes(damaged), garbage) << c.file;
    }
}

TEST(CDBManager, InstalledTablesAreUsedAsTheyAre) {
    kvtest::TempFolder folder;
    // An existing table with an extra column and no index.
    const wchar_t* ignoreTable = L"CREATE TABLE ignoreditems (extension VARCHAR(64), type VARCHAR(64), added INTEGER)";
    {
        CppSQLite3DB raw;
        raw.Open(folder.File(L"kv_ignore.db"));
        raw.ExecuteStatement(ignoreTable);
        raw.ExecuteStatement(L"INSERT INTO ignoreditems VALUES ('.old', 'backup file type', 7)");
        CppSQLite3DB history;
        history.Open(folder.File(L"kv_history.db"));
        history.ExecuteStatement(L"CREATE TABLE events (event TEXT, eventtime DATETIME DEFAULT CURRENT_TIMESTAMP)");
    }
    CDBManager db;
    // Open accepts the existing tables and does not recreate them.
    ASSERT_EQ(db.Open(folder.Path()), 1);
    EXPECT_EQ(IgnoredExtensions(db), std::vector<std::wstring>{L".old|backup file type"});
    EXPECT_EQ(db.AddHistoryEvent(L"on an installed table"), 1);
    EXPECT_EQ(History(db).size(), 1u);
    db.Close();

    CppSQLite3DB raw;
    raw.Open(folder.File(L"kv_ignore.db"));
    CppSQLite3Query query = raw.ExecuteQuery(L"SELECT sql FROM sqlite_master WHERE name='ignoreditems'");
    // The schema text is unchanged, and the absence of any index below shows that Open does not
    // add one.
    EXPECT_EQ(query.FieldText(0), ignoreTable);
    EXPECT_TRUE(raw.ExecuteQuery(L"SELECT name FROM sqlite_master WHERE type='index'").AtEnd());
}

TEST(CDBManager, NullValuesOfAnInstalledDatabaseGiveEmptyTexts) {
    kvtest::TempFolder folder;
    {
        CppSQLite3DB raw;
        raw.Open(folder.File(L"kv_db.db"));
        // Columns without declared types, so NULLs go in unconverted.
        raw.ExecuteStatement(L"CREATE TABLE type (id, name)");
        raw.ExecuteStatement(L"CREATE TABLE extension (ext, type_id, default_filetype, must_scan)");
        raw.ExecuteStatement(L"INSERT INTO type VALUES (1, NULL)");
        raw.ExecuteStatement(L"INSERT INTO extension VALUES ('blank', 1, NULL, 1), (NULL, 1, 'x', 1)");
    }
    CDBManager db;
    ASSERT_EQ(db.Open(folder.Path()), 1);
    std::wstring name = L"untouched";
    // A NULL type name still counts as a found row (1) and reads as an empty text.
    EXPECT_EQ(db.GetTypeName(L".blank", name), 1);
    EXPECT_EQ(name, L"");
    EXPECT_EQ(db.GetDefaultFileType(L".blank"), L"");
    std::vector<std::wstring> list;
    EXPECT_EQ(db.GetMustScanExtensions(list), 1);
    std::sort(list.begin(), list.end());
    // The row with a NULL extension becomes "." after the dot is added.
    EXPECT_EQ(list, (std::vector<std::wstring>{L".", L".blank"}));
}

TEST_F(DBManagerTest, UnusualTextsAreStoredIntactOrRefusedWithoutHarm) {
    // A 70000-character extension ending in a quote.
    const std::wstring longExt = L"." + std::wstring(70000, L'x') + L"'";
    const std::wstring unicodeExt = L".\u00e9\u20ac\U0001F600";
    for (const std::wstring& ext : {longExt, unicodeExt}) {
        EXPECT_EQ(m_db.AddIgnored(ext, L"data file type"), 1);
        EXPECT_EQ(m_db.IsIgnored(ext), 1);
    }
    EXPECT_EQ(m_db.AddHistoryEvent(longExt), 1);

    // An embedded NUL never reaches the table and never cuts a statement short.
    const std::wstring withNul(L".a\0b') or ('1'='1", 18);
    // Every call refuses such text with 0, including GetTypeName, which leaves the name untouched.
    EXPECT_EQ(m_db.AddIgnored(withNul, L"x"), 0);
    EXPECT_EQ(m_db.IsIgnored(withNul), 0);
    EXPECT_EQ(m_db.RemoveIgnored(withNul), 0);
    EXPECT_EQ(m_db.AddHistoryEvent(withNul), 0);
    std::wstring name = L"untouched";
    EXPECT_EQ(m_db.GetTypeName(withNul, name), 0);
    EXPECT_EQ(name, L"untouched");

    // Only the long and the Unicode extensions were stored.
    EXPECT_EQ(IgnoredExtensions(m_db).size(), 2u);
    std::vector<std::wstring> history = History(m_db);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].substr(18), longExt);
}

// Another connection that writes to a database and holds its lock until released.
class CLockHolder {
public:
    explicit CLockHolder(const std::wstring& path)
        : m_locked(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // The thread captures this, so the holder must outlive the thread; the destructor joins it
        // through Release.
        m_thread = std::thread([this, path] {
            CppSQLite3DB other;
            other.Open(path);
            // EXCLUSIVE takes the write lock at once, and the insert leaves a row to be seen after
            // the commit.
            other.ExecuteStatement(L"BEGIN EXCLUSIVE");
            other.ExecuteStatement(L"INSERT INTO events (event) VALUES ('from the other connection')");
            ::SetEvent(m_locked.get());
            ::WaitForSingleObject(m_release.get(), INFINITE);
            ::Sleep(200);  // still holding the lock when the waiting write starts
            // The commit happens only after release plus 200 ms, so a write started right after
            // ReleaseLater still finds the lock held and has to wait.
            other.ExecuteStatement(L"COMMIT");
        });
        ::WaitForSingleObject(m_locked.get(), INFINITE);
    }
    ~CLockHolder() { Release(); }
    // Signals and then joins, so on return the row is committed; a second call after the join
    // finds the thread no longer joinable and does nothing.
    void Release() {
        ::SetEvent(m_release.get());
        if (m_thread.joinable()) m_thread.join();
    }
    // Only signals and does not join, so the caller can start a blocking write while the lock is
    // still held.
    void ReleaseLater() { ::SetEvent(m_release.get()); }

private:
    win::UniqueKernelHandle m_locked;
    win::UniqueKernelHandle m_release;
    std::thread m_thread;
};

TEST(CDBManager, WaitsForAnotherConnectionsWriteLock) {
    kvtest::TempFolder folder;
    // The constructor argument is the manager's time-out, in milliseconds, for a locked database:
    // 30000 here and 50 for the impatient manager below. This manager opens before the lock
    // exists.
    CDBManager patient(30000);
    ASSERT_EQ(patient.Open(folder.Path()), 1);
    CLockHolder holder(folder.File(L"kv_history.db"));

    // A short time-out gives up while the lock is held: opening reports it, the write is lost,
    // and the other two databases are unaffected.
    CDBManager impatient(50);
    // With the history locked, the 50 ms manager's Open returns 0 and its history calls fail,
    // while the ignore list in another file still takes writes.
    EXPECT_EQ(impatient.Open(folder.Path()), 0);
    EXPECT_EQ(impatient.AddHistoryEvent(L"too early"), 0);
    std::vector<std::wstring> events;
    EXPECT_EQ(impatient.GetHistory(&events), 0);
    EXPECT_EQ(impatient.AddIgnored(L".pdf", L"document file type"), 1);

    // A long one waits until the other connection commits.
    holder.ReleaseLater();
    // Called while the holder is still sleeping, so this write has to wait for the commit.
    EXPECT_EQ(patient.AddHistoryEvent(L"after the lock"), 1);
    holder.Release();

    std::vector<std::wstring> history = History(patient);
    ASSERT_EQ(history.size(), 2u);
    // The other connection's row was committed first, and being stored without a prefix it matches
    // exactly.
    EXPECT_EQ(history[0], L"from the other connection");
    EXPECT_EQ(history[1].substr(18), L"after the lock");
    // The impatient connection serves once the lock is gone.
    EXPECT_EQ(impatient.AddHistoryEvent(L"later"), 1);
    EXPECT_EQ(History(impatient).size(), 3u);
}

TEST(CDBManager, ManagersOnSeveralThreadsAllWrite) {
    kvtest::TempFolder folder;
    constexpr int kThreads = 3;
    constexpr int kEvents = 40;
    std::vector<std::thread> threads;
    std::vector<int> written(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own manager on the same folder; written[t] adds up the 1 returned by
        // each successful history write.
        threads.emplace_back([&, t] {
            CDBManager db;
            if (!db.Open(folder.Path())) return;
            for (int i = 0; i < kEvents; ++i) {
                written[t] += db.AddHistoryEvent(L"thread " + std::to_wstring(t) + L" event " + std::to_wstring(i));
                db.AddIgnored(L".t" + std::to_wstring(i), L"data file type");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    CDBManager db;
    ASSERT_EQ(db.Open(folder.Path()), 1);
    // Every history write returned 1, so none was lost to contention between the three
    // connections.
    EXPECT_EQ(written, std::vector<int>(kThreads, kEvents));
    std::vector<std::wstring> history = History(db);
    EXPECT_EQ(history.size(), static_cast<size_t>(kThreads * kEvents));
    // Each thread's own events come back in the order it wrote them.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        std::wstring prefix = L"thread " + std::to_wstring(t) + L" event ";
        for (const auto& line : history) {
            // Skips the 18-character time prefix and keeps only this thread's lines, which must
            // appear in the order 0 to 39.
            if (line.compare(18, prefix.size(), prefix) == 0) {
                EXPECT_EQ(line.substr(18 + prefix.size()), std::to_wstring(next)) << line;
                ++next;
            }
        }
        EXPECT_EQ(next, kEvents);
    }
    // All threads add the same 40 names ".t0" to ".t39", so at least 40 entries must exist.
    EXPECT_GE(IgnoredExtensions(db).size(), static_cast<size_t>(kEvents));
}

// Every extension text touches exactly its own row: texts with quotes are stored and found intact;
// texts SQLite cannot store exactly (an unpaired surrogate swallows the quote after it, a NUL ends
// the text) are refused and change nothing.
TEST_F(DBManagerTest, HostileExtensionTextsTouchOnlyTheirOwnRow) {
    {
        // A lone quote, and the character that a high surrogate joined with a quote (U+10027)
        // would turn into.
        CppSQLite3DB raw;
        // Bound parameters store the lone quote and the supplementary character exactly, with no
        // escaping.
        raw.Open(m_folder.File(L"kv_db.db"));
        raw.ExecuteStatement(L"INSERT INTO extension (ext, type_id, default_filetype, must_scan) VALUES "
                             L"(?1, 3, 'quotefile', 0), (?2, 3, 'joinedfile', 0)",
                             {L"'", L"x\U00010027"});
    }
    const std::vector<std::wstring> neighbours = {L".exe", L".x", L".x'", L".x\U00010027", L".x\uFFFD'", L".a"};
    for (const std::wstring& ext : neighbours) ASSERT_EQ(m_db.AddIgnored(ext, L"data file type"), 1);
    const std::vector<std::wstring> before = IgnoredExtensions(m_db);
    ASSERT_EQ(before.size(), neighbours.size());

    // storable says whether the extension can be kept exactly; fileType is the lookup result
    // expected from the extension database, and an empty text means no row.
    struct Case {
        std::wstring ext;
        bool storable;
        const wchar_t* fileType;  // the extension database's answer
    } cases[] = {
        {L"'", true, L"quotefile"},
        {L".'", true, L"quotefile"},
        {L".x\U00010027", true, L"joinedfile"},
        {L".x' or 1=1 --", true, L""},
        {L".x\xD800'", false, L""},
        {L".x\xD800'' or 1=1 --", false, L""},
        {L".x\xD800'), ('.exe', 'x') --", false, L""},
        {L".x\xDC00'", false, L""},
        {L".x\xD800", false, L""},
        {std::wstring(L".a\0b", 4), false, L""},
        {std::wstring(L".exe\0", 5), false, L""},
    };
    // SCOPED_TRACE labels each failure with the case's index, because the wide strings do not
    // print readably.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // ".x\U00010027" is already a neighbour, so that case only checks the lookups and skips
        // the add and remove.
        const bool listed = std::find(neighbours.begin(), neighbours.end(), c.ext) != neighbours.end();
        EXPECT_EQ(m_db.IsIgnored(c.ext), listed ? 1 : 0);
        if (!listed) {
            // A storable text adds exactly one row; a refused one returns 0 and leaves the whole
            // list, not just its own row, unchanged.
            EXPECT_EQ(m_db.AddIgnored(c.ext, L"hostile file type"), c.storable ? 1 : 0);
            EXPECT_EQ(m_db.IsIgnored(c.ext), c.storable ? 1 : 0);
            std::vector<std::wstring> expected = before;
            if (c.storable) expected.push_back(c.ext + L"|hostile file type");
            EXPECT_EQ(IgnoredExtensions(m_db), expected);

            // Removing returns the list to exactly its earlier state; for refused texts it returns
            // 0 and removes nothing.
            EXPECT_EQ(m_db.RemoveIgnored(c.ext), c.storable ? 1 : 0);
            EXPECT_EQ(m_db.IsIgnored(c.ext), 0);
            EXPECT_EQ(IgnoredExtensions(m_db), before);
        }

        EXPECT_EQ(m_db.GetDefaultFileType(c.ext), c.fileType);
        std::wstring name = L"untouched";
        // Both inserted rows have type 3, so any found extension has the type name "text file
        // type".
        EXPECT_EQ(m_db.GetTypeName(c.ext, name), *c.fileType ? 1 : 0);
        EXPECT_EQ(name, *c.fileType ? L"text file type" : L"untouched");
    }
    // Removing a listed neighbour takes only that row.
    EXPECT_EQ(m_db.RemoveIgnored(L".x\U00010027"), 1);
    EXPECT_EQ(m_db.IsIgnored(L".x\U00010027"), 0);
    EXPECT_EQ(IgnoredExtensions(m_db).size(), neighbours.size() - 1);
    for (const wchar_t* ext : {L".exe", L".x", L".x'", L".x\uFFFD'", L".a"}) EXPECT_EQ(m_db.IsIgnored(ext), 1);

    // A category or history text with an unpaired surrogate is kept, with U+FFFD in its place.
    EXPECT_EQ(m_db.AddIgnored(L".y", L"bad\xD800'category"), 1);
    EXPECT_EQ(IgnoredExtensions(m_db).back(), L".y|bad\uFFFD'category");
    EXPECT_EQ(m_db.AddHistoryEvent(L"fixed .x\xD800'' or 1=1 --"), 1);
    const std::vector<std::wstring> history = History(m_db);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].substr(18), L"fixed .x\uFFFD'' or 1=1 --");
}

namespace {

// A rollback journal that holds pages of another copy of the database in which ".pdf" has the file
// type "planted": rolled into the real file, it would put that row there.
std::string PlantedJournal(const std::wstring& database, const kvtest::TempFolder& work) {
    // Works on a copy, so the real database is not touched; returns an empty string if the copy
    // fails.
    const std::wstring copy = work.File(L"planted.db");
    if (!::CopyFileW(database.c_str(), copy.c_str(), FALSE)) return {};
    CppSQLite3DB db;
    db.Open(copy);
    // Committed before the transaction, so the copy's saved pages hold 'planted'.
    db.ExecuteStatement(L"UPDATE extension SET default_filetype='planted' WHERE ext='pdf'");
    // A two-page cache makes the large insert spill to the file mid-transaction, which forces the
    // rollback journal to be written to disk first.
    db.ExecuteStatement(L"PRAGMA cache_size=2");
    db.ExecuteStatement(L"BEGIN");
    db.ExecuteStatement(L"UPDATE extension SET default_filetype='changed'");
    db.ExecuteStatement(L"CREATE TABLE filler (b)");
    // More pages than the cache holds: the journal is written and synced before they spill.
    db.ExecuteStatement(L"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                        L"INSERT INTO filler SELECT randomblob(2000) FROM n");
    // Read while the transaction is open, the journal holds the pages from before the transaction,
    // including the 'planted' row.
    std::string journal = kvtest::ReadFileBytes(copy + L"-journal");
    // Ends the copy's transaction once the journal bytes have been captured.
    db.ExecuteStatement(L"ROLLBACK");
    return journal;
}

}  // namespace

TEST_F(DBManagerTest, PlantedJournalBesideTheExtensionDatabaseIsNeverRolledIntoIt) {
    // Closed so the test can copy and inspect kv_db.db without the fixture's connection.
    m_db.Close();
    const std::wstring database = m_folder.File(L"kv_db.db");
    kvtest::TempFolder work;
    const std::string journal = PlantedJournal(database, work);
    // An empty or near-empty result means the copy or the journal capture failed.
    ASSERT_GT(journal.size(), 512u);

    // The journal is hot: a read-write open of another copy rolls it in.
    const std::wstring control = work.File(L"control.db");
    // A control copy shows that a plain read-write open with this journal beside it rolls
    // 'planted' in, so the journal is a working hot journal.
    ASSERT_TRUE(::CopyFileW(database.c_str(), control.c_str(), FALSE));
    work.WriteFile(L"control.db-journal", journal);
    {
        CppSQLite3DB rolled;
        rolled.Open(control);
        EXPECT_EQ(rolled.ExecuteQuery(L"SELECT default_filetype FROM extension WHERE ext='pdf'").FieldText(0),
                  L"planted");
    }

    const std::string databaseBytes = kvtest::ReadFileBytes(database);
    const std::wstring planted = m_folder.WriteFile(L"kv_db.db-journal", journal);
    // Said clearly (the reports name it), checked without changing anything.
    EXPECT_EQ(CDBManager::UnreadableDatabases(m_folder.Path()), std::vector<std::wstring>{L"kv_db.db"});

    CDBManager db;
    // Open fails, and extension lookups return nothing instead of reading the database that the
    // journal would have changed.
    EXPECT_EQ(db.Open(m_folder.Path()), 0);
    EXPECT_EQ(db.GetDefaultFileType(L".pdf"), L"");
    std::vector<std::wstring> mustScan;
    EXPECT_EQ(db.GetMustScanExtensions(mustScan), 0);
    // The ignore list and the history are unaffected.
    EXPECT_EQ(db.AddIgnored(L".pdf", L"document file type"), 1);
    EXPECT_EQ(db.AddHistoryEvent(L"still written"), 1);
    db.Close();

    // Neither the database nor the journal has been changed, so no rollback happened.
    EXPECT_EQ(kvtest::ReadFileBytes(database), databaseBytes);
    EXPECT_EQ(kvtest::ReadFileBytes(planted), journal);

    // Once the journal is gone, the database answers as before.
    ASSERT_TRUE(::DeleteFileW(planted.c_str()));
    // The same manager object opens again and reads the original row.
    ASSERT_EQ(db.Open(m_folder.Path()), 1);
    EXPECT_EQ(db.GetDefaultFileType(L".pdf"), L"AcroExch.Document");
}
