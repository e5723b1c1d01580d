/*
 * Checks that the association reader reaches the same verdicts a fixture planted in a sandboxed
 * registry. Each reader test builds a CAssocFixture over a temporary folder and adds ProgIDs,
 * applications and extensions. It then creates the program files, writes the registry into a
 * RegistrySandbox and holds a ScopedFixtureEnvironment before ExpectReaderAgrees reads every
 * planted extension back. Both setup steps are asserted before any reading, so a failed write
 * stops the test instead of producing false mismatches. The last two tests need no sandbox and
 * check the fixture alone: seeded generation repeats exactly, and the exported .reg text is
 * escaped and encoded correctly.
 */
#include <gtest/gtest.h>

#include "assoc/AssocReader.h"
#include "tests/assoc/AssocTestUtil.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

using namespace kvfixture;

namespace {

// Reads every planted extension and compares what the reader finds with what was planted.
void ExpectReaderAgrees(const CAssocFixture& fixture, const kvtest::RegistrySandbox& sandbox, bool legacy,
                        size_t* withProblems = nullptr) {
    // The reader's shell mode comes from the caller, so a fixture generated for the legacy shell
    // is read under the same mode.
    AssocPlatform platform = kvtest::PlainPlatform();
    platform.bLegacyShell = legacy ? 1 : 0;
    CFileExtRegUtil util(sandbox.Roots(), platform);
    size_t problems = 0;
    // Expectations pairs each planted extension name with its planted problem bits and whether a
    // current type should be found.
    for (const auto& [name, expected] : fixture.Expectations()) {
        CFileExtension record(name);
        util.ReadExtension(record);
        // On a mismatch the full dump of the record is printed under the extension name.
        EXPECT_EQ(record.GetProblems(), expected.problems) << win::WideToUtf8(name) << "\n"
                                                           << win::WideToUtf8(DumpExtension(record));
        // A current type counts as found when the current ProgID is non-empty.
        EXPECT_EQ(!record.GetCurrentProgID().empty(), expected.hasCurrentType) << win::WideToUtf8(name);
        // This counts planted verdicts with any problem bit, not mismatches, so callers can check
        // that both verdicts occurred.
        if (expected.problems) ++problems;
    }
    // The count is optional; a null pointer skips it.
    if (withProblems) *withProblems = problems;
}

}  // namespace

TEST(AssocFixture, EveryCommandFormGivesThePlantedVerdict) {
    kvtest::TempFolder folder;
    kvtest::RegistrySandbox sandbox;
    CAssocFixture fixture({folder.Path()});
    // The loop includes kLastCommandForm, so each form from 0 upward gets ProgID "form.<FormName>"
    // and its own extension; form 0 becomes .f0, form 1 becomes .f1, and so on.
    for (int form = 0; form <= static_cast<int>(kvfixture::kLastCommandForm); ++form) {
        auto f = static_cast<CommandForm>(form);
        std::wstring progId = std::wstring(L"form.") + FormName(f);
        fixture.AddSimpleProgId(progId, f);
        ExtensionPlan ext;
        ext.name = L".f" + std::to_wstring(form);
        ext.classesDefault = progId;
        fixture.AddExtension(ext);
    }
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(sandbox.Roots()));
    // The environment stays in place for the whole read, because it is released at the end of the
    // scope.
    ScopedFixtureEnvironment environment(fixture);
    size_t broken = 0;
    ExpectReaderAgrees(fixture, sandbox, false, &broken);
    // Exactly six forms are planted as broken, so adding a form changes this count only if the new
    // form is broken.
    EXPECT_EQ(broken, 6u);  // the six broken forms
}

TEST(AssocFixture, HandBuiltShapesGiveThePlantedVerdict) {
    kvtest::TempFolder folder;
    kvtest::RegistrySandbox sandbox;
    CAssocFixture fixture({folder.Path()});
    // Each aggregate gives a name and a shape, then the fields that shape uses, in this order: a
    // default verb, a verb list, a target ProgID, a flag and a count.
    fixture.AddSimpleProgId(L"sound", CommandForm::QuotedPathQuotedArg)
        .AddSimpleProgId(L"broken", CommandForm::MissingQuotedPath)
        .AddProgId({L"redirect.sound", ProgIdShape::ClassRedirect, L"", {}, L"sound"})
        .AddProgId({L"redirect.broken", ProgIdShape::ClassRedirect, L"", {}, L"broken"})
        .AddProgId({L"module.sound", ProgIdShape::ClassModule, L"", {}, L"", true})
        .AddProgId({L"module.gone", ProgIdShape::ClassModule, L"", {}, L"", false})
        .AddProgId({L"cycle1", ProgIdShape::ClassCycle, L"", {}, L"", true, 1})
        .AddProgId({L"cycle5", ProgIdShape::ClassCycle, L"", {}, L"", true, 5})
        .AddProgId({L"noopen", ProgIdShape::NoOpen})
        .AddProgId({L"plain", ProgIdShape::NoShellKey})
        .AddProgId({L"emptyshell", ProgIdShape::EmptyShellKey})
        .AddProgId({L"missing", ProgIdShape::Missing})
        .AddProgId({L"fallback", ProgIdShape::Verbs, L"nosuchverb",
                    {{L"Print", L"", CommandForm::MissingBareProgram}, {L"Edit", L"&Edit", CommandForm::ExeRetry}}})
        .AddProgId({L"delegate", ProgIdShape::DelegateVerb})
        .AddProgId({L"curver.sound", ProgIdShape::CurrentVersion, L"", {}, L"sound"})
        .AddProgId({L"curver.broken", ProgIdShape::CurrentVersion, L"", {}, L"broken"})
        .AddProgId({L"curver.self", ProgIdShape::CurrentVersion, L"", {}, L"CURVER.self"})
        .AddApplication({L"good.exe", CommandForm::SystemFolderProgram})
        .AddApplication({L"bad.exe", CommandForm::BareNameWithArg});
    int n = 0;
    // Extensions are numbered in list order from .h0. That makes .h1 broken, .h3 redirect.broken,
    // .h5 module.gone, .h6 cycle1, .h7 cycle5, .h11 missing, .h15 curver.broken and .h16
    // curver.self, which are exactly the entries expected below.
    for (const wchar_t* progId : {L"sound", L"broken", L"redirect.sound", L"redirect.broken", L"module.sound",
                                  L"module.gone", L"cycle1", L"cycle5", L"noopen", L"plain", L"emptyshell",
                                  L"missing", L"fallback", L"delegate", L"curver.sound", L"curver.broken",
                                  L"curver.self"}) {
        ExtensionPlan ext;
        ext.name = L".h" + std::to_wstring(n++);
        ext.classesDefault = progId;
        fixture.AddExtension(ext);
    }
    // .mixed stacks several sources on one extension: a default naming an absent ProgID, a ProgID
    // under the extension key, a classes OpenWith list, a UserChoice application and a user
    // OpenWith list.
    ExtensionPlan mixed;
    mixed.name = L".mixed";
    mixed.classesDefault = L"kv.nokey";
    mixed.progIdUnderExtension = true;
    mixed.classesOpenWith = {L"sound", L"cycle5"};
    mixed.userChoice = UserChoiceKind::Application;
    mixed.userChoiceValue = L"bad.exe";
    mixed.userOpenWith = {L"missing"};
    fixture.AddExtension(mixed);
    ExtensionPlan app;
    app.name = L".app";
    app.userChoice = UserChoiceKind::Application;
    app.userChoiceValue = L"good.exe";
    fixture.AddExtension(app);
    // .empty puts an empty UserChoice ProgID over a sound default.
    ExtensionPlan empty;
    empty.name = L".empty";
    empty.classesDefault = L"sound";
    empty.userChoice = UserChoiceKind::EmptyProgId;
    fixture.AddExtension(empty);

    // The fixture's own verdicts are checked before anything is written. The map must match
    // exactly, so .h0, .app and the other sound extensions must carry no bits at all. .mixed
    // expects 4|2|8, which is 14.
    EXPECT_EQ(fixture.PlantedProblems(),
              (std::map<std::wstring, UINT>{{L".h1", 1}, {L".h3", 1}, {L".h5", 1}, {L".h6", 1}, {L".h7", 1},
                                            {L".h11", 1}, {L".h15", 1}, {L".h16", 1}, {L".mixed", 4 | 2 | 8},
                                            {L".empty", 2}}));
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(sandbox.Roots()));
    ScopedFixtureEnvironment environment(fixture);
    ExpectReaderAgrees(fixture, sandbox, false);
}

TEST(AssocFixture, RandomRegistriesReadAsPlanted) {
    // Seed 3 alone uses the legacy shell, so both shell modes are exercised.
    for (uint32_t seed : {1u, 2u, 3u, 17u, 2024u}) {
        kvtest::TempFolder folder;
        kvtest::RegistrySandbox sandbox;
        FixtureOptions options{folder.Path()};
        options.legacyShell = seed == 3u;
        CAssocFixture fixture(options);
        fixture.GenerateRandom({seed, 120, 0.25, 3});
        ASSERT_TRUE(fixture.CreateProgramFiles());
        ASSERT_TRUE(fixture.WriteRegistry(sandbox.Roots()));
        ScopedFixtureEnvironment environment(fixture);
        size_t withProblems = 0;
        // The legacy flag is passed on so the reader runs in the same shell mode the fixture
        // planted for.
        ExpectReaderAgrees(fixture, sandbox, options.legacyShell, &withProblems);
        // Both verdicts must be represented for the comparison to mean anything.
        EXPECT_GT(withProblems, 10u) << seed;
        // The bounds fit this generator configuration and need rechecking if its arguments change.
        EXPECT_LT(withProblems, 110u) << seed;
    }
}

TEST(AssocFixture, SameSeedSameRegistry) {
    // The fixture is neither written to disk nor to the registry; only its .reg text is compared.
    auto text = [](uint32_t seed) {
        CAssocFixture fixture({L"C:\\kvfx"});
        fixture.GenerateRandom({seed, 60, 0.2, 3});
        return fixture.RegFileText();
    };
    // The same seed must reproduce identical text, and a neighbouring seed must change it.
    EXPECT_EQ(text(9), text(9));
    EXPECT_NE(text(9), text(10));
}

TEST(AssocFixture, RegFileTextEscapesAndEncodes) {
    // The folder contains a space and quotes, so escaping shows up in the paths that are written.
    CAssocFixture fixture({L"C:\\kv \"fx\""});
    fixture.AddSimpleProgId(L"t", CommandForm::SystemRootProgram);
    fixture.AddExtension({L".t", L"t"});
    // The argument sets the root under which class keys appear in the text.
    std::wstring text = fixture.RegFileText(L"HKEY_CURRENT_USER\\Software\\Classes");
    // An rfind at position 0 checks that the text begins with the header.
    EXPECT_EQ(text.rfind(L"Windows Registry Editor Version 5.00\r\n", 0), 0u);
    // Expandable strings are written as hex(2) followed by comma-separated little-endian UTF-16
    // bytes.
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\Software\\Classes\\t\\shell\\open\\command]\r\n@=hex(2):25,00,53,00"),
              std::wstring::npos);
    // The App Paths value doubles each backslash and escapes each quote with a backslash, as .reg
    // string syntax requires.
    EXPECT_NE(text.find(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kvapptool.exe]"
                        L"\r\n@=\"C:\\\\kv \\\"fx\\\"\\\\apps\\\\kvapptool.exe\"\r\n"),
              std::wstring::npos);
    // A plain extension default is written as a quoted string on the line after its key.
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\Software\\Classes\\.t]\r\n@=\"t\"\r\n"), std::wstring::npos);
}
