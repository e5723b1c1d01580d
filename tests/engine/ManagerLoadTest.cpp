// The extension manager's load for the Manage page reads every extension in one pass that shares
// file types, commands, program probes and the categories between extensions. Its records must be
// exactly those of reading each extension on its own.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/ExtensionManager.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/fixtures/RecordDescription.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

using kvfixture::DescribeRecord;

class ManagerLoadTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ManagerLoadTest, LoadAllGivesEveryRecordFieldForFieldAsReadAlone) {
    EngineWorld w;
    TempFolder programs;
    kvfixture::CAssocFixture fixture({programs.Path()});
    // Four extensions per ProgID on average, so that most file types are read for several of them.
    fixture.GenerateRandom({GetParam(), 160, 0.3, 4});
    // Extensions that share one type, its Open-With types and their per-user Open-With lists.
    fixture.AddProgId({L"kvload.shared", kvfixture::ProgIdShape::Verbs, L"", {{L"open"}, {L"edit"}}});
    for (int i = 0; i < 5; ++i) {
        kvfixture::ExtensionPlan plan;
        plan.name = L".kvload" + std::to_wstring(i);
        plan.classesDefault = i % 2 ? L"KVLoad.Shared" : L"kvload.shared";
        plan.classesOpenWith = {L"kvload.shared"};
        plan.userOpenWith = {L"kvload.shared"};
        if (i == 3) {
            plan.userChoice = kvfixture::UserChoiceKind::ProgId;
            plan.userChoiceValue = L"kvload.shared";
        }
        fixture.AddExtension(std::move(plan));
    }
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(w.Env().m_roots));
    kvfixture::ScopedFixtureEnvironment environment(fixture);
    // Categories for some of them (the others keep the description the reader gives).
    int n = 0;
    for (const auto& plan : fixture.Extensions())
        if (n++ % 4 == 0) w.DatabaseExtension(plan.name.substr(1), L"Category " + std::to_wstring(n % 5));

    CExtensionManager manager(w.Env());
    ExtensionMap loaded;
    ASSERT_TRUE(manager.LoadAll(loaded));
    EXPECT_EQ(manager.LastLoadFigures().records, loaded.size());
    EXPECT_GT(manager.LastLoadFigures().programs, 0u);

    size_t categorised = 0, withApps = 0, sharing = 0;
    const CFileExtension* previous = nullptr;
    for (const auto& plan : fixture.Extensions()) {
        auto found = loaded.find(plan.name);
        ASSERT_NE(found, loaded.end()) << win::WideToUtf8(plan.name);
        CFileExtension alone(plan.name);
        CExtensionManager(w.Env()).LoadOne(alone);
        const CFileExtension& record = *found->second;
        EXPECT_EQ(win::WideToUtf8(DescribeRecord(record)), win::WideToUtf8(DescribeRecord(alone)))
            << win::WideToUtf8(plan.name);
        if (record.m_strDescription.str().rfind(L"Category ", 0) == 0) ++categorised;
        if (!record.m_mapApps.empty()) ++withApps;
        if (previous && record.m_classesDefault.m_mapVerbs.SharesWith(previous->m_classesDefault.m_mapVerbs))
            ++sharing;
        previous = &record;
    }
    // The comparison covers what the load shares: categories, applications and shared verbs.
    EXPECT_GT(categorised, 30u);
    EXPECT_GT(withApps, 30u);
    EXPECT_GT(sharing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ManagerLoadTest, ::testing::Values(5u, 23u));

TEST(ManagerLoad, ACancelledLoadStopsAndSaysSo) {
    EngineWorld w;
    w.SoundProgId(L"kvcancel.doc");
    w.ClassesDefault(L".kvcancel", L"kvcancel.doc");
    CExtensionManager manager(w.Env());
    std::atomic<bool> cancel{true};
    ExtensionMap map;
    EXPECT_FALSE(manager.LoadAll(map, &cancel));
    EXPECT_TRUE(map.empty());
    cancel = false;
    EXPECT_TRUE(manager.LoadAll(map, &cancel));
    EXPECT_EQ(map.count(L".kvcancel"), 1u);
}

TEST(ManagerLoad, ReloadNamedRereadsAddsAndRemovesOneExtension) {
    EngineWorld w;
    w.SoundProgId(L"kvnamed.doc");
    w.BrokenProgId(L"kvnamed.gone");
    w.ClassesDefault(L".kvnamed", L"kvnamed.doc");
    CExtensionManager manager(w.Env());
    ExtensionMap map;
    ASSERT_TRUE(manager.LoadAll(map));
    ASSERT_EQ(map.count(L".kvnamed"), 1u);
    CFileExtension* const record = map.at(L".kvnamed").get();
    ASSERT_EQ(record->GetCurrentProgID(), L"kvnamed.doc");
    const size_t before = map.size();

    // Changed: the same record, read again.
    w.ClassesDefault(L".kvnamed", L"kvnamed.gone");
    EXPECT_TRUE(manager.ReloadNamed(L".KVNamed", map));
    ASSERT_EQ(map.at(L".kvnamed").get(), record);
    EXPECT_EQ(record->m_classesDefault.m_strProgID, L"kvnamed.gone");
    EXPECT_TRUE(record->m_classesDefault.m_bBroken);
    // New: added. Gone: removed. Never listed or not a name: nothing.
    w.ClassesDefault(L".kvnamednew", L"kvnamed.doc");
    EXPECT_TRUE(manager.ReloadNamed(L".kvnamednew", map));
    EXPECT_EQ(map.size(), before + 1);
    EXPECT_EQ(map.at(L".kvnamednew")->GetCurrentProgID(), L"kvnamed.doc");
    ASSERT_EQ(::RegDeleteTreeW(w.Classes(), L".kvnamednew"), ERROR_SUCCESS);
    EXPECT_TRUE(manager.ReloadNamed(L".kvnamednew", map));
    EXPECT_EQ(map.count(L".kvnamednew"), 0u);
    EXPECT_FALSE(manager.ReloadNamed(L".exe", map));
    EXPECT_FALSE(manager.ReloadNamed(L"..\\x", map));
    EXPECT_EQ(map.size(), before);
}

}  // namespace
}  // namespace kvtest
