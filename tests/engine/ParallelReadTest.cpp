// A scan lists the classes root in parts and reads its records on several threads that share
// what the extensions have in common. These tests scan generated registries with one reader and
// with several, and require the same records, field by field, in the same order, with progress
// reported in that order; a cancelled scan must still hand back only records read in full.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "engine/ExtScanner.h"
#include "engine/ParallelReader.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/fixtures/RecordDescription.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

constexpr const wchar_t* kFileExtsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

struct ScanOutcome {
    std::vector<std::wstring> records;  // every field of each listed record, in list order
    std::vector<std::wstring> progress;
    BOOL completed = 0;
};

ScanOutcome Scan(CEngineEnvironment env, unsigned readers, size_t cancelAfter = 0) {
    env.m_nScanReaders = readers;
    CExtScanner scanner(env);
    EventRecorder events;
    if (cancelAfter)
        events.m_onProgress = [&](size_t count) {
            if (count == cancelAfter) scanner.m_bScanCancel = 1;
        };
    ScanOutcome outcome;
    if (!ScanAndWait(scanner, L"", &events)) {
        ADD_FAILURE() << "the scan did not run";
        return outcome;
    }
    for (const IFileExtension* record : *scanner.m_pResultList)
        outcome.records.push_back(kvfixture::DescribeRecord(static_cast<const CFileExtension&>(*record)));
    outcome.progress = events.Progress();
    outcome.completed = events.LastScanCompleted();
    return outcome;
}

void ExpectSameRecords(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected,
                       const char* label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(win::WideToUtf8(actual[i]), win::WideToUtf8(expected[i])) << label << ", record " << i;
}

struct Variant {
    const char* label;
    bool wow64;
    bool protectedChoice;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.label; }

class ParallelScan : public ::testing::TestWithParam<Variant> {};

TEST_P(ParallelScan, SeveralReadersGiveTheRecordsOfOneReaderInTheSameOrder) {
    const Variant variant = GetParam();
    EngineWorld w;
    w.Env().m_platform.bWow64 = variant.wow64 ? 1 : 0;
    w.Env().m_platform.bProtectedUserChoice = variant.protectedChoice ? 1 : 0;
    TempFolder programs;
    kvfixture::CAssocFixture fixture({programs.Path()});
    // Enough extensions for the classes root to be listed in parts and for every helper to read.
    fixture.GenerateRandom({20261213, 2600, 0.3, 4});
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(w.Env().m_roots));
    // Per-user keys the generator does not plant: a per-user classes default, on an extension
    // of the classes root and on one known only per user, and a newest per-user choice.
    const std::wstring someProgId = fixture.ProgIds().begin()->first;
    RegistrySandbox::SetString(w.User(), L"Software\\Classes\\.kvx1", L"", someProgId);
    RegistrySandbox::SetString(w.User(), L"Software\\Classes\\.kvuseronly", L"", someProgId);
    RegistrySandbox::SetString(w.User(), std::wstring(kFileExtsKey) + L".kvuseronly\\UserChoiceLatest", L"ProgId",
                               someProgId);
    kvfixture::ScopedFixtureEnvironment environment(fixture);
    // Scans for the extension database's categories too: they are looked up as records are taken.
    w.DatabaseExtension(L"kvx2", L"Kavendor test category");

    const ScanOutcome one = Scan(w.Env(), 1);
    ASSERT_EQ(one.completed, 1);
    ASSERT_GT(one.records.size(), 2600u);
    size_t problems = 0;
    for (const auto& record : one.records)
        if (record.find(L" problems=0 ") == std::wstring::npos) ++problems;
    // The generator plants problems of every kind; a scan without any would compare little.
    EXPECT_GT(problems, 300u);
    EXPECT_EQ(one.progress.size(), one.records.size());

    for (unsigned readers : {2u, 4u}) {
        const ScanOutcome several = Scan(w.Env(), readers);
        const std::string label = std::to_string(readers) + " readers";
        EXPECT_EQ(several.completed, 1) << label;
        ExpectSameRecords(several.records, one.records, label.c_str());
        EXPECT_EQ(several.progress, one.progress) << label;
    }

    // Programs that were missing appear: the next scan with several readers sees them.
    for (const wchar_t* name : {L"gone\\x.exe", L"gone.dll", L"gone\\server.dll", L"bin\\kvnosuchtool.exe"})
        ASSERT_FALSE(programs.WriteFile(name, "MZ").empty()) << win::WideToUtf8(name);
    const ScanOutcome after = Scan(w.Env(), 1);
    ExpectSameRecords(Scan(w.Env(), 4).records, after.records, "programs present");
    EXPECT_NE(after.records, one.records);
}

INSTANTIATE_TEST_SUITE_P(Views, ParallelScan,
                         ::testing::Values(Variant{"Plain", false, false}, Variant{"Wow64View", true, false},
                                           Variant{"ProtectedChoice", false, true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.label); });

// Cancelled while helpers are reading ahead: the scan ends incomplete, lists exactly the records
// taken before the cancel, in order, each as a full read gives it, and no helper outlives it.
TEST(ParallelScanCancel, ListsOnlyRecordsTakenBeforeTheCancelEachReadInFull) {
    EngineWorld w;
    TempFolder programs;
    kvfixture::CAssocFixture fixture({programs.Path()});
    fixture.GenerateRandom({7, 1500, 0.3, 3});
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(w.Env().m_roots));
    kvfixture::ScopedFixtureEnvironment environment(fixture);

    const ScanOutcome full = Scan(w.Env(), 1);
    ASSERT_EQ(full.completed, 1);
    const ScanOutcome cancelled = Scan(w.Env(), 4, 300);
    EXPECT_EQ(cancelled.completed, 0);
    ASSERT_EQ(cancelled.records.size(), 300u);
    ExpectSameRecords(cancelled.records, std::vector<std::wstring>(full.records.begin(), full.records.begin() + 300),
                      "cancelled");
    EXPECT_EQ(cancelled.progress, std::vector<std::wstring>(full.progress.begin(), full.progress.begin() + 300));
}

// The reader on its own: helpers start only with records enough to share, every record is taken
// once and in order whatever thread read it, and a cancel before the first take leaves it at once.
TEST(ParallelReader, TakesEveryRecordOnceInOrderAndStopsOnCancel) {
    EngineWorld w;
    w.SoundProgId(L"kvpar.sound");
    w.BrokenProgId(L"kvpar.broken");
    std::vector<std::unique_ptr<CFileExtension>> records;
    for (int i = 0; i < 400; ++i) {
        const std::wstring name = win::Format(L".kvpar%03d", i);
        w.ClassesDefault(name, i % 3 ? L"kvpar.sound" : L"kvpar.broken");
        records.push_back(std::make_unique<CFileExtension>(name));
    }
    std::vector<CFileExtension*> pointers;
    for (const auto& record : records) pointers.push_back(record.get());

    CFileExtRegUtil util(w.Env().m_roots, w.Env().m_platform);
    util.EnableSharedResults(true);
    std::atomic<LONG> cancel{0};
    {
        CParallelReader few(util, std::vector<CFileExtension*>(pointers.begin(), pointers.begin() + 10), cancel, 4);
        EXPECT_EQ(few.Helpers(), 0u);
        for (size_t i = 0; i < few.size(); ++i) EXPECT_EQ(few.Take(i), pointers[i]);
    }
    {
        CParallelReader reader(util, pointers, cancel, 4);
        EXPECT_EQ(reader.Helpers(), 3u);
        for (size_t i = 0; i < reader.size(); ++i) {
            CFileExtension* record = reader.Take(i);
            ASSERT_EQ(record, pointers[i]);
            EXPECT_EQ(record->m_nProblems, i % 3 ? 0u : UINT{EXT_PROBLEM_CLASSES_DEFAULT}) << i;
            EXPECT_FALSE(record->m_classesDefault.m_strCommand.empty()) << i;
        }
        EXPECT_EQ(reader.Take(reader.size()), nullptr);
    }
    cancel = 1;
    CFileExtension fresh(L".kvpar000");
    CParallelReader stopped(util, {&fresh}, cancel, 4);
    EXPECT_EQ(stopped.Take(0), nullptr);
    EXPECT_TRUE(fresh.m_classesDefault.m_strProgID.empty());
}

}  // namespace
}  // namespace kvtest
