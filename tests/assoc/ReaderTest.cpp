/*
 * Exercises the association reader against a sandboxed registry. Each test writes keys under the
 * sandbox's classes, user or machine roots, builds a CFileExtRegUtil over those roots, and checks
 * what ReadExtension, ReadFileType, ReadVerbs, CollectOpenWithApps, LoadApplicationList and
 * ResolveApplicationCommand report. The fixture writes a real program and a real module into a
 * temporary folder and also names a path that is never created. A ProgID whose command points at
 * the program therefore reads as sound, and one pointing at the absent path reads as broken.
 * Resolved program paths are compared in lower case through Lower.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "assoc/AssocReader.h"
#include "tests/assoc/AssocTestUtil.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "win/RegKey.h"
#include "win/Strings.h"

using kvtest::Lower;
using kvtest::RegistrySandbox;

namespace {

// Per-user FileExts key path; tests append an extension and subkeys such as UserChoice,
// OpenWithList or OpenWithProgIDs to it under U().
const std::wstring kFileExts = KV_FILEEXTS_KEY;

// A sandboxed registry with two real programs and helpers to describe ProgIDs.
class ReaderTest : public ::testing::Test {
protected:
    // Both files are written with content so they exist on disk, while missing lies in a "gone"
    // subfolder that is never created, so its path never names an existing file.
    void SetUp() override {
        app = folder.WriteFile(L"app.exe", "MZ");
        module = folder.WriteFile(L"server.dll", "MZ");
        missing = folder.File(L"gone\\missing.exe");
    }
    // C and U return the sandbox's classes and user roots; Set writes one string value, and an
    // empty name stands for the key's default value.
    HKEY C() const { return sandbox.Classes(); }
    HKEY U() const { return sandbox.User(); }
    void Set(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
        RegistrySandbox::SetString(root, key, name, value);
    }
    // Stores the command as the default value of progId\shell\verb\command, the key shape from
    // which verbs are read.
    void Verb(const std::wstring& progId, const std::wstring& verb, const std::wstring& command) {
        Set(C(), progId + L"\\shell\\" + verb + L"\\command", L"", command);
    }
    // Builds the usual command form: for C:\t\app.exe it yields "C:\t\app.exe" "%1", with both
    // path and argument quoted.
    std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\" \"%1\""; }
    // Gives the ProgID an open verb running the existing program; BrokenProgId below writes the
    // same verb pointing at the nonexistent path.
    void SoundProgId(const std::wstring& progId) { Verb(progId, L"open", Quoted(app)); }
    void BrokenProgId(const std::wstring& progId) { Verb(progId, L"open", Quoted(missing)); }
    // The legacy flag sets bLegacyShell, which switches the per-user choice to be read from the
    // extension's own key instead of UserChoice.
    CFileExtRegUtil Util(bool legacy = false) {
        AssocPlatform platform = kvtest::PlainPlatform();
        platform.bLegacyShell = legacy ? 1 : 0;
        return CFileExtRegUtil(sandbox.Roots(), platform);
    }
    // Each call builds a new reader and reads the ProgID in the context of the given extension.
    CFileTypeInfo ReadType(const std::wstring& ext, const std::wstring& progId) {
        CFileTypeInfo type(progId);
        Util().ReadFileType(ext, type);
        return type;
    }

    kvtest::TempFolder folder;
    RegistrySandbox sandbox;
    std::wstring app, module, missing;
};

}  // namespace

// .txt resolves with no problems and its program path lower-cased; .bad keeps its raw command but
// gets an empty program path, raises only EXT_PROBLEM_CLASSES_DEFAULT, and reports no current
// ProgID.
TEST_F(ReaderTest, SoundAndBrokenClassesDefaults) {
    Set(C(), L".txt", L"", L"txtfile");
    SoundProgId(L"txtfile");
    Set(C(), L".bad", L"", L"badfile");
    BrokenProgId(L"badfile");
    CFileExtRegUtil util = Util();

    CFileExtension txt(L".txt");
    EXPECT_TRUE(util.ReadExtension(txt));
    EXPECT_EQ(txt.GetProblems(), 0u);
    EXPECT_EQ(txt.GetCurrentProgID(), L"txtfile");
    EXPECT_EQ(txt.m_classesDefault.m_strDefaultVerb, L"open");
    EXPECT_EQ(txt.m_classesDefault.m_strCommand, Quoted(app));
    EXPECT_EQ(txt.m_classesDefault.m_strProgramPath, Lower(app));
    EXPECT_EQ(txt.m_classesDefault.m_strEffectiveProgID, L"txtfile");

    CFileExtension bad(L".bad");
    util.ReadExtension(bad);
    EXPECT_EQ(bad.GetProblems(), static_cast<UINT>(EXT_PROBLEM_CLASSES_DEFAULT));
    EXPECT_TRUE(bad.m_classesDefault.m_bBroken);
    EXPECT_EQ(bad.m_classesDefault.m_strCommand, Quoted(missing));
    EXPECT_EQ(bad.m_classesDefault.m_strProgramPath, L"");
    EXPECT_EQ(bad.GetCurrentProgID(), L"");
}

// None of these types has a verb command: a ProgID whose key exists, at the classes root, with an
// empty shell key, or only as a subkey of the extension, is sound, and only a ProgID with no key
// anywhere is broken.
TEST_F(ReaderTest, TypesWithoutCommandsAreSoundWhileTheirKeyExists) {
    Set(C(), L"nocommand", L"", L"Plain type");
    Set(C(), L"emptyshell\\shell", L"", L"");
    Set(C(), L".under\\underfile", L"", L"");
    // The label is streamed into each expectation's failure message, so a failing row names
    // itself.
    struct Case {
        const char* label;
        std::wstring ext, progId;
        bool broken;
    } cases[] = {
        {"key without shell or class", L".a", L"nocommand", false},
        {"shell key without verbs", L".a", L"emptyshell", false},
        {"key only under the extension", L".under", L"underfile", false},
        {"named ProgID without key", L".a", L"nowhere", true},
    };
    // m_bBroken is compared with 1 or 0 rather than with the bool, matching an integer flag.
    for (const auto& c : cases) EXPECT_EQ(ReadType(c.ext, c.progId).m_bBroken, c.broken ? 1 : 0) << c.label;
}

// A ProgID's CLSID subkey leads to CLSID\{guid}: a ProgID subkey there decides soundness and
// becomes the effective ProgID; without one, the InProcServer32 module path decides and the
// effective ProgID stays empty.
TEST_F(ReaderTest, ClassRedirectionBothWays) {
    SoundProgId(L"target.sound");
    BrokenProgId(L"target.broken");
    Set(C(), L"viaclass", L"", L"");
    // viaclass also has its own empty key while viabroken has none; both are reached only through
    // their CLSID subkeys.
    Set(C(), L"viaclass\\CLSID", L"", L"{11111111-0000-0000-0000-000000000001}");
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000001}\\ProgID", L"", L"target.sound");
    Set(C(), L"viabroken\\CLSID", L"", L"{11111111-0000-0000-0000-000000000002}");
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000002}\\ProgID", L"", L"target.broken");
    // The class path itself as the ProgID, redirected by its ProgID key.
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000003}\\ProgID", L"", L"target.sound");
    // Classes with only a server module.
    Set(C(), L"modsound\\CLSID", L"", L"{11111111-0000-0000-0000-000000000004}");
    // Server module paths are written bare, without quotes; modgone's points at gone.dll, which is
    // never written.
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000004}\\InProcServer32", L"", module);
    Set(C(), L"modgone\\CLSID", L"", L"{11111111-0000-0000-0000-000000000005}");
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000005}\\InProcServer32", L"", folder.File(L"gone.dll"));
    Set(C(), L"modwow\\CLSID", L"", L"{11111111-0000-0000-0000-000000000006}");
    // modwow's class has InProcServer32 only under Wow6432Node, and the table still expects it
    // sound with the module as program.
    Set(C(), L"Wow6432Node\\CLSID\\{11111111-0000-0000-0000-000000000006}\\InProcServer32", L"", module);
    // No ProgID key names this class; the table reads the CLSID path itself as the ProgID.
    Set(C(), L"CLSID\\{11111111-0000-0000-0000-000000000007}\\InProcServer32", L"", module);

    struct Case {
        const char* label;
        std::wstring progId;
        bool broken;
        std::wstring effective;
        std::wstring program;
    } cases[] = {
        {"class names a sound ProgID", L"viaclass", false, L"target.sound", Lower(app)},
        {"class names a broken ProgID", L"viabroken", true, L"target.broken", L""},
        {"class path redirected by its ProgID", L"CLSID\\{11111111-0000-0000-0000-000000000003}", false,
         L"target.sound", Lower(app)},
        {"class server module exists", L"modsound", false, L"", Lower(module)},
        {"class server module missing", L"modgone", true, L"", L""},
        {"server module of the 32-bit view", L"modwow", false, L"", Lower(module)},
        {"class path with its own server", L"CLSID\\{11111111-0000-0000-0000-000000000007}", false, L"",
         Lower(module)},
    };
    // Every row is read through extension .x, and program paths are lower-cased on both sides
    // before comparing.
    for (const auto& c : cases) {
        CFileTypeInfo type = ReadType(L".x", c.progId);
        EXPECT_EQ(type.m_bBroken, c.broken ? 1 : 0) << c.label;
        EXPECT_EQ(type.m_strEffectiveProgID, c.effective) << c.label;
        EXPECT_EQ(Lower(type.m_strProgramPath), c.program) << c.label;
    }
}

// Types whose class names the type itself, as Wine's ".svg" or ".xhtml" and many types of a real
// Windows registry: without a command of their own the class's server decides; a default verb
// whose program is gone (htmlfile with an uninstalled browser) stays broken whatever the server.
TEST_F(ReaderTest, ClassNamingTheTypeItselfIsJudgedByItsServerOnlyWithoutACommand) {
    // The class names the type back with different case; registry key names are case-insensitive,
    // so this is the same type.
    Set(C(), L"selfserved\\CLSID", L"", L"{44444444-0000-0000-0000-000000000001}");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000001}\\ProgID", L"", L"SelfServed");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000001}\\InProcServer32", L"", module);
    Set(C(), L"selfgone\\CLSID", L"", L"{44444444-0000-0000-0000-000000000002}");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000002}\\ProgID", L"", L"selfgone");
    // selfgone's server is gone.dll in the temporary folder, which does not exist.
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000002}\\InProcServer32", L"", folder.File(L"gone.dll"));
    // The default verb's program is uninstalled; the class's server is still there.
    BrokenProgId(L"selfbrowser");
    Set(C(), L"selfbrowser\\CLSID", L"", L"{44444444-0000-0000-0000-000000000003}");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000003}\\ProgID", L"", L"selfbrowser");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000003}\\InProcServer32", L"", module);
    // A working default verb: its program, not the server, is the type's.
    SoundProgId(L"selfworking");
    Set(C(), L"selfworking\\CLSID", L"", L"{44444444-0000-0000-0000-000000000004}");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000004}\\ProgID", L"", L"selfworking");
    Set(C(), L"CLSID\\{44444444-0000-0000-0000-000000000004}\\InProcServer32", L"", module);
    struct Case {
        const char* label;
        const wchar_t* progId;
        bool broken;
        std::wstring program;
        std::wstring command;
    } cases[] = {
        {"no verbs, server exists", L"selfserved", false, Lower(module), module},
        {"no verbs, server missing", L"selfgone", true, L"", folder.File(L"gone.dll")},
        {"command missing, server exists", L"selfbrowser", true, L"", Quoted(missing)},
        {"command works, server exists", L"selfworking", false, Lower(app), Quoted(app)},
    };
    // For server-judged rows, the expected command is the bare module path; for rows with a
    // default verb, command and program come from that verb, and a missing verb program stays
    // broken even though the server exists.
    for (const auto& c : cases) {
        CFileTypeInfo type = ReadType(L".svgx", c.progId);
        EXPECT_EQ(type.m_bBroken, c.broken ? 1 : 0) << c.label;
        EXPECT_EQ(Lower(type.m_strProgramPath), c.program) << c.label;
        EXPECT_EQ(type.m_strCommand, c.command) << c.label;
    }
    // The whole extension: a broken default type, not hidden by its class.
    Set(C(), L".htmx", L"", L"selfbrowser");
    // At extension level, the broken selfbrowser default raises EXT_PROBLEM_CLASSES_DEFAULT and
    // nothing else.
    CFileExtension record(L".htmx");
    Util().ReadExtension(record);
    EXPECT_EQ(record.GetProblems(), static_cast<UINT>(EXT_PROBLEM_CLASSES_DEFAULT));
}

// A self-reference that differs only in case, a two-way pair and a 60-member ring must each end:
// ReadVerbs returns false without touching the effective argument, and ReadType marks the type
// broken.
TEST_F(ReaderTest, RedirectionCyclesEndAndStayBroken) {
    // A ProgID whose class names the same ProgID again.
    Set(C(), L"selfish\\CLSID", L"", L"{22222222-0000-0000-0000-000000000000}");
    Set(C(), L"CLSID\\{22222222-0000-0000-0000-000000000000}\\ProgID", L"", L"SELFISH");
    // Two ProgIDs naming each other, and a long ring.
    Set(C(), L"ping\\CLSID", L"", L"{22222222-0000-0000-0000-000000000001}");
    Set(C(), L"CLSID\\{22222222-0000-0000-0000-000000000001}\\ProgID", L"", L"pong");
    Set(C(), L"pong\\CLSID", L"", L"{22222222-0000-0000-0000-000000000002}");
    Set(C(), L"CLSID\\{22222222-0000-0000-0000-000000000002}\\ProgID", L"", L"ping");
    const int ring = 60;
    for (int i = 0; i < ring; ++i) {
        // Each member gets a distinct CLSID by appending 100000000000+i, e.g. i=5 gives
        // ...-100000000005}; member i's class names member (i+1)%ring, so ring59 leads back to
        // ring0.
        std::wstring clsid = L"{33333333-0000-0000-0000-" + std::to_wstring(100000000000 + i) + L"}";
        Set(C(), L"ring" + std::to_wstring(i) + L"\\CLSID", L"", clsid);
        Set(C(), L"CLSID\\" + clsid + L"\\ProgID", L"", L"ring" + std::to_wstring((i + 1) % ring));
    }
    CFileExtRegUtil util = Util();
    for (const wchar_t* progId : {L"selfish", L"ping", L"ring0"}) {
        VerbMap verbs;
        // A sentinel value, so the test can tell that a failed read leaves the argument unwritten.
        std::wstring effective = L"untouched";
        EXPECT_FALSE(util.ReadVerbs(progId, verbs, effective)) << progId;
        EXPECT_EQ(effective, L"untouched") << progId;
        EXPECT_TRUE(ReadType(L".x", progId).m_bBroken) << progId;
    }
}

// The shell key names Preview, which has no verb subkey, so the default falls back to the first
// verb by name; verb names are kept in lower case, and "edit" sorts before "print" and "view".
TEST_F(ReaderTest, DefaultVerbFallsBackToTheFirstVerbByName) {
    Set(C(), L"multi\\shell", L"", L"Preview");
    Verb(L"multi", L"Print", Quoted(missing));
    Verb(L"multi", L"Edit", Quoted(app));
    // A verb key's default value is its label: "&Edit with App" is expected as "Edit with App" and
    // "Save && &Close" as "Save & &Close".
    Set(C(), L"multi\\shell\\Edit", L"", L"&Edit with App");
    // A label in "@module,-id" form is not shown as written; the expected label is the verb name
    // "print".
    Set(C(), L"multi\\shell\\Print", L"", L"@shell32.dll,-31250");
    Verb(L"multi", L"View", L"");
    Set(C(), L"multi\\shell\\View", L"", L"Save && &Close");
    CFileTypeInfo type = ReadType(L".m", L"multi");
    EXPECT_EQ(type.m_strDefaultVerb, L"edit");
    EXPECT_FALSE(type.m_bBroken);
    ASSERT_EQ(type.m_mapVerbs.size(), 3u);
    EXPECT_EQ(type.m_mapVerbs.at(L"view")->GetLabel(), L"Save & &Close");
    const CVerb& edit = *type.m_mapVerbs.at(L"edit");
    const CVerb& print = *type.m_mapVerbs.at(L"print");
    EXPECT_EQ(edit.GetLabel(), L"Edit with App");
    EXPECT_EQ(print.GetLabel(), L"print");
    // print's program path is empty because its command names the missing file, while edit's
    // command resolves to the program.
    EXPECT_EQ(print.m_strProgramPath, L"");
    EXPECT_EQ(edit.m_strProgramPath, Lower(app));

    // A named default verb decides even when another verb would resolve.
    Set(C(), L"multi\\shell", L"", L"PRINT");
    EXPECT_TRUE(ReadType(L".m", L"multi").m_bBroken);
}

// NoOpen on a ProgID key makes ReadVerbs return false, yet ReadType reports the type as sound and
// puts the literal "NoOpen" in both command and program path, so the missing open program is not
// judged.
TEST_F(ReaderTest, NoOpenAtBothLevels) {
    Set(C(), L"quiet", L"NoOpen", L"");
    Verb(L"quiet", L"open", Quoted(missing));
    VerbMap verbs;
    std::wstring effective;
    EXPECT_FALSE(Util().ReadVerbs(L"quiet", verbs, effective));
    CFileTypeInfo type = ReadType(L".q", L"quiet");
    EXPECT_FALSE(type.m_bBroken);
    EXPECT_EQ(type.m_strCommand, L"NoOpen");
    EXPECT_EQ(type.m_strProgramPath, L"NoOpen");

    // NoOpen on the extension key sets m_bNoOpen, raises no problems, and leaves both the classes
    // default and the OpenWithProgIDs list empty, although both name a broken ProgID.
    Set(C(), L".sys", L"", L"brokenfile");
    Set(C(), L".sys", L"NoOpen", L"");
    BrokenProgId(L"brokenfile");
    Set(C(), L".sys\\OpenWithProgIDs", L"brokenfile", L"");
    CFileExtension sys(L".sys");
    Util().ReadExtension(sys);
    EXPECT_TRUE(sys.m_bNoOpen);
    EXPECT_EQ(sys.GetProblems(), 0u);
    EXPECT_EQ(sys.m_classesDefault.m_strProgID, L"");
    EXPECT_TRUE(sys.m_classesOpenWith.empty());
}

// The verb that a double-click runs: the per-user choice's default verb when there is one, the
// class's otherwise; and the per-user choice lives in its own key only on newer shells.
TEST_F(ReaderTest, DefaultVerbFollowsTheChoiceTheShellUses) {
    // vfile has open and edit verbs with edit named as default; vplayer's only verb, play, is its
    // default.
    Set(C(), L".v", L"", L"vfile");
    Verb(L"vfile", L"open", Quoted(app));
    Verb(L"vfile", L"edit", Quoted(app));
    Set(C(), L"vfile\\shell", L"", L"edit");
    Verb(L"vplayer", L"play", Quoted(app));
    Set(C(), L"vplayer\\shell", L"", L"play");

    CFileExtension classesOnly(L".v");
    Util().ReadExtension(classesOnly);
    EXPECT_EQ(classesOnly.GetDefaultVerb(), L"edit");

    // A UserChoice ProgId replaces the classes default as the current ProgID, and the default verb
    // follows it.
    Set(U(), kFileExts + L"\\.v\\UserChoice", L"ProgId", L"vplayer");
    CFileExtension modern(L".v");
    Util().ReadExtension(modern);
    EXPECT_EQ(modern.GetCurrentProgID(), L"vplayer");
    EXPECT_EQ(modern.GetDefaultVerb(), L"play");

    // An older shell keeps the choice as "Progid" in the extension's own key and ignores UserChoice.
    CFileExtension legacyIgnoresUserChoice(L".v");
    // With bLegacyShell set, UserChoice is ignored, so the classes default's edit holds until the
    // extension key itself gets a Progid value.
    Util(true).ReadExtension(legacyIgnoresUserChoice);
    EXPECT_EQ(legacyIgnoresUserChoice.GetDefaultVerb(), L"edit");
    Set(U(), kFileExts + L"\\.v", L"Progid", L"vplayer");
    CFileExtension legacy(L".v");
    Util(true).ReadExtension(legacy);
    EXPECT_EQ(legacy.GetCurrentProgID(), L"vplayer");
    EXPECT_EQ(legacy.GetDefaultVerb(), L"play");
}

TEST_F(ReaderTest, UserChoiceForms) {
    SoundProgId(L"good");
    Set(C(), L".e", L"", L"good");
    // An empty ProgID value is a broken choice; the Application value is then not consulted.
    Set(U(), kFileExts + L"\\.e\\UserChoice", L"ProgID", L"");
    Set(U(), kFileExts + L"\\.e\\UserChoice", L"Application", L"app.exe");
    Verb(L"Applications\\app.exe", L"open", Quoted(app));
    // An Application value alone maps to the ProgID Applications\app.exe, which resolves like any
    // other ProgID through its open verb.
    Set(U(), kFileExts + L"\\.a\\UserChoice", L"Application", L"app.exe");
    Set(U(), kFileExts + L"\\.g\\UserChoice", L"ProgId", L"good");
    // The choice sits in the extension key itself, the legacy location; ProgId and ProgID name the
    // same value because registry value names are case-insensitive.
    Set(U(), kFileExts + L"\\.l", L"ProgID", L"good");

    // legacyOnModern and legacy are separate records of the same extension, read by a modern and a
    // legacy reader respectively.
    CFileExtension empty(L".e"), application(L".a"), modern(L".g"), legacyOnModern(L".l"), legacy(L".l");
    CFileExtRegUtil util = Util();
    util.ReadExtension(empty);
    util.ReadExtension(application);
    util.ReadExtension(modern);
    util.ReadExtension(legacyOnModern);
    Util(true).ReadExtension(legacy);

    // The empty choice raises only EXT_PROBLEM_USER_CHOICE, and the current ProgID falls back to
    // the classes default, good.
    EXPECT_EQ(empty.GetProblems(), static_cast<UINT>(EXT_PROBLEM_USER_CHOICE));
    EXPECT_FALSE(empty.m_userChoice.m_bApplication);
    EXPECT_EQ(empty.GetCurrentProgID(), L"good");

    EXPECT_TRUE(application.m_userChoice.m_bApplication);
    EXPECT_EQ(application.m_userChoice.m_strProgID, L"Applications\\app.exe");
    EXPECT_EQ(application.GetProblems(), 0u);
    EXPECT_EQ(application.GetCurrentProgID(), L"Applications\\app.exe");

    EXPECT_EQ(modern.GetCurrentProgID(), L"good");
    // The modern reader does not read the legacy value, so legacyOnModern has no user choice,
    // while the legacy reader picks it up.
    EXPECT_EQ(legacyOnModern.m_userChoice.m_strProgID, L"");
    EXPECT_EQ(legacy.m_userChoice.m_strProgID, L"good");
    EXPECT_EQ(legacy.GetCurrentProgID(), L"good");
}

// Each list raises its own flag: the classes OpenWithProgIDs holds the broken bad, the user list
// names a ProgID with no key, and UserChoice names bad; with no classes default and a broken
// choice, no current ProgID remains.
TEST_F(ReaderTest, OpenWithListsFlagTheirOwnProblems) {
    SoundProgId(L"good");
    BrokenProgId(L"bad");
    Set(C(), L".o\\OpenWithProgIDs", L"good", L"");
    Set(C(), L".o\\OpenWithProgIDs", L"bad", L"");
    Set(U(), kFileExts + L"\\.o\\OpenWithProgIDs", L"nokey.progid", L"");
    Set(U(), kFileExts + L"\\.o\\UserChoice", L"ProgID", L"bad");
    CFileExtension o(L".o");
    Util().ReadExtension(o);
    EXPECT_EQ(o.GetProblems(),
              static_cast<UINT>(EXT_PROBLEM_CLASSES_OPENWITH | EXT_PROBLEM_USER_OPENWITH | EXT_PROBLEM_USER_CHOICE));
    ASSERT_EQ(o.m_classesOpenWith.size(), 2u);
    ASSERT_EQ(o.m_userOpenWith.size(), 1u);
    EXPECT_TRUE(o.m_userOpenWith[0]->m_bBroken);
    EXPECT_EQ(o.GetCurrentProgID(), L"");
    // The classes-root type names the program even without a current type.
    EXPECT_EQ(o.GetProgramName(), L"");
}

// The dump has one section per source (HKCR DEFAULT, HKCR OpenWithProgIDs, HKCU DEFAULT, HKCU
// OpenWithProgIDs); each entry is tagged [FOUND] or [FAILED], with PRE the raw command and POST
// the resolved program, and all lines end in CRLF.
TEST_F(ReaderTest, DumpOfBrokenAndSoundTypes) {
    Set(C(), L".d", L"", L"dgood");
    SoundProgId(L"dgood");
    BrokenProgId(L"dbad");
    Set(C(), L".d\\OpenWithProgIDs", L"dbad", L"");
    CFileExtension d(L".d");
    Util().ReadExtension(d);
    // The header is 42 '=' on each side of " .d "; the closing rule is a fixed 94 '='. An absent
    // user choice is listed as [FOUND] with empty fields.
    const std::wstring side(42, L'=');
    std::wstring expected = side + L" .d " + side + L"\r\n" + L"HKCR DEFAULT:\r\n\t[FOUND] dgood -> \r\n\t\tPRE:  " +
                            Quoted(app) + L"\r\n\t\tPOST: " + Lower(app) + L"\r\n" +
                            L"HKCR OpenWithProgIDs:\r\n\t[FAILED] dbad -> \r\n\t\tPRE:  " + Quoted(missing) +
                            L"\r\n\t\tPOST: \r\n" + L"HKCU DEFAULT:\r\n\t[FOUND]  -> \r\n\t\tPRE:  \r\n\t\tPOST: \r\n" +
                            L"HKCU OpenWithProgIDs:\r\n" + std::wstring(94, L'=') + L"\r\n";
    EXPECT_EQ(DumpExtension(d), expected);
}

TEST_F(ReaderTest, ReadingAgainLeavesNothingStale) {
    Set(C(), L".r", L"", L"first");
    SoundProgId(L"first");
    Verb(L"first", L"edit", Quoted(app));
    CFileExtRegUtil util = Util();
    CFileExtension r(L".r");
    util.ReadExtension(r);
    ASSERT_EQ(r.GetCurrentProgID(), L"first");

    // The program disappears and the default goes away: nothing of the first read may remain.
    RegistrySandbox::SetString(C(), L"first\\shell\\open\\command", L"", Quoted(missing));
    VerbMap verbs;
    std::wstring effective;
    util.ReadVerbs(L"first", verbs, effective);
    // The path is overwritten by hand so the second ReadVerbs can be checked to reset an existing
    // entry: with the command now naming the missing file, the path must come back empty.
    verbs.at(L"open")->m_strProgramPath = L"c:\\stale.exe";
    util.ReadVerbs(L"first", verbs, effective);
    EXPECT_EQ(verbs.at(L"open")->m_strProgramPath, L"");

    // With the extension's default emptied and the lists cleared, the re-read must drop the old
    // ProgID, its verbs and its default verb.
    RegistrySandbox::SetString(C(), L".r", L"", L"");
    r.ClearLists();
    util.ReadExtension(r);
    EXPECT_EQ(r.m_classesDefault.m_strProgID, L"");
    EXPECT_TRUE(r.m_classesDefault.m_mapVerbs.empty());
    EXPECT_TRUE(r.GetCurrentVerbs().empty());
    EXPECT_EQ(r.GetDefaultVerb(), L"");
}

TEST_F(ReaderTest, ApplicationsFromOpenWithListsAndTheGlobalList) {
    // PATH is emptied for this test's scope, so no program can be supplied through the search
    // path.
    kvtest::ScopedEnv noPath(L"PATH", L"");
    Set(C(), L".w", L"", L"wfile");
    SoundProgId(L"wfile");
    std::wstring apps = folder.WriteFile(L"apps\\viewer.exe", "MZ");
    Verb(L"Applications\\editor.exe", L"open", Quoted(app));
    // viewer.exe has no Applications key; its path comes only from the machine's App Paths entry,
    // and the command built from it is the unquoted path followed by a quoted "%1".
    Set(sandbox.Machine(), std::wstring(KV_APP_PATHS_KEY) + L"\\viewer.exe", L"", apps);
    Verb(L"Applications\\ghost.exe", L"open", Quoted(missing));
    const std::wstring list = kFileExts + L"\\.w\\OpenWithList";
    Set(U(), list, L"a", L"editor.exe");
    Set(U(), list, L"b", L"viewer.exe");
    Set(U(), list, L"c", L"ghost.exe");
    Set(U(), list, L"d", L"UPPER.EXE");
    // MRUList orders entries a to d. ghost.exe's command names the missing file and UPPER.EXE has
    // no registration, so neither ends up in m_mapApps.
    Set(U(), list, L"MRUList", L"abcd");

    CFileExtRegUtil util = Util();
    CFileExtension w(L".w");
    util.ReadExtension(w);
    util.CollectOpenWithApps(w);
    std::vector<std::wstring> names;
    for (const auto& [name, openApp] : w.m_mapApps) names.push_back(name);
    ASSERT_EQ(names.size(), 3u);  // the default type's program, editor.exe, viewer.exe
    EXPECT_EQ(w.m_mapApps.count(L"editor.exe"), 1u);
    EXPECT_EQ(w.m_mapApps.at(L"viewer.exe")->GetCommand(), apps + L" \"%1\"");
    EXPECT_EQ(Lower(w.m_mapApps.at(L"viewer.exe")->GetProgramPath()), Lower(apps));
    EXPECT_EQ(w.m_mapApps.count(L"ghost.exe"), 0u);

    // Without any ProgID there are no Open-With-list applications.
    CFileExtension none(L".none");
    // .none has no ProgID anywhere, so this OpenWithList entry is ignored.
    Set(U(), kFileExts + L"\\.none\\OpenWithList", L"a", L"editor.exe");
    util.ReadExtension(none);
    util.CollectOpenWithApps(none);
    EXPECT_TRUE(none.m_mapApps.empty());

    // The global list: registry names containing ".exe", commands through every source.
    Set(C(), L"*\\OpenWithList\\editor.exe", L"", L"");
    Set(C(), L"*\\OpenWithList\\viewer.exe", L"", L"");
    Set(C(), L"*\\OpenWithList\\ghost.exe", L"", L"");
    // notanexe lacks ".exe" and ghost.exe resolves to a missing file; FirstVerb.exe has only a
    // view verb under a lower-case key, and machine.exe is registered only under the machine
    // root's Classes\Applications.
    Set(C(), L"*\\OpenWithList\\notanexe", L"", L"");
    Set(C(), L"Applications\\firstverb.exe\\shell\\view\\command", L"", Quoted(app));
    Set(C(), L"*\\OpenWithList\\FirstVerb.exe", L"", L"");
    Set(sandbox.Machine(), L"SOFTWARE\\Classes\\Applications\\machine.exe\\shell\\open\\command", L"", Quoted(app));
    Set(C(), L"*\\OpenWithList\\machine.exe", L"", L"");
    OpenAppMap all;
    util.LoadApplicationList(all);
    std::vector<std::wstring> allNames;
    for (const auto& [name, openApp] : all) allNames.push_back(name);
    // Names keep their list spelling and sort by code unit: "FirstVerb.exe" comes first because
    // upper-case letters order before lower-case ones.
    EXPECT_EQ(allNames, (std::vector<std::wstring>{L"FirstVerb.exe", L"editor.exe", L"machine.exe", L"viewer.exe"}));
    // App Paths yields the unquoted form, a verb other than open is used when open is absent, and
    // an unregistered name yields an empty string.
    EXPECT_EQ(util.ResolveApplicationCommand(L"viewer.exe"), apps + L" \"%1\"");
    EXPECT_EQ(util.ResolveApplicationCommand(L"FirstVerb.exe"), Quoted(app));
    EXPECT_EQ(util.ResolveApplicationCommand(L"unknown.exe"), L"");
}

// The extension key is read in one pass when it holds at most one value, and keys below it are
// looked for only when it has subkeys; every shape must read as the plain questions would.
TEST_F(ReaderTest, ExtensionKeyShapesReadAlike) {
    SoundProgId(L"soundfile");
    BrokenProgId(L"brokenfile");
    // longProgId is a default value naming no key, so it reads as broken; longName is a value name
    // that is neither empty nor NoOpen, so its data is not taken as a ProgID.
    const std::wstring longProgId(300, L'p');
    const std::wstring longName(300, L'n');
    struct Case {
        const wchar_t* ext;
        std::vector<std::pair<std::wstring, std::wstring>> values;  // name, data
        std::vector<std::wstring> subKeys;
        BOOL noOpen;
        std::wstring progId;
        UINT problems;
        size_t classesOpenWith;
    };
    // Each row lists the extension's values and subkeys, then the expected NoOpen flag, classes
    // default, problem flags and classes Open-With count. .lowernoopen shows NoOpen matched in
    // lower case with data present, and every OpenWithProgIDs subkey holds the broken ProgID, so
    // it raises EXT_PROBLEM_CLASSES_OPENWITH unless NoOpen applies.
    const std::vector<Case> cases = {
        {L".onlydefault", {{L"", L"soundfile"}}, {}, 0, L"soundfile", 0, 0},
        {L".onlynoopen", {{L"NoOpen", L""}}, {L"OpenWithProgIDs"}, 1, L"", 0, 0},
        {L".lowernoopen", {{L"noopen", L"x"}}, {}, 1, L"", 0, 0},
        {L".otheronly", {{L"Content Type", L"text/plain"}}, {L"OpenWithProgIDs"}, 0, L"", EXT_PROBLEM_CLASSES_OPENWITH, 1},
        {L".several",
         {{L"", L"brokenfile"}, {L"Content Type", L"text/plain"}, {L"PerceivedType", L"text"}},
         {L"OpenWithProgIDs"}, 0, L"brokenfile", EXT_PROBLEM_CLASSES_DEFAULT | EXT_PROBLEM_CLASSES_OPENWITH, 1},
        {L".noopenamong", {{L"", L"brokenfile"}, {L"NoOpen", L""}}, {L"OpenWithProgIDs"}, 1, L"", 0, 0},
        {L".longdefault", {{L"", longProgId}}, {}, 0, longProgId, EXT_PROBLEM_CLASSES_DEFAULT, 0},
        {L".longname", {{longName, L"soundfile"}}, {L"OpenWithProgIDs"}, 0, L"", EXT_PROBLEM_CLASSES_OPENWITH, 1},
        {L".novalues", {}, {L"OpenWithProgIDs"}, 0, L"", EXT_PROBLEM_CLASSES_OPENWITH, 1},
        // A ProgID without a key of its own is sound only as a key below the extension.
        {L".keylessbare", {{L"", L"kv.keyless"}}, {}, 0, L"kv.keyless", EXT_PROBLEM_CLASSES_DEFAULT, 0},
        {L".keylessbelow", {{L"", L"kv.keyless"}}, {L"kv.keyless"}, 0, L"kv.keyless", 0, 0},
    };
    for (const Case& c : cases) {
        win::RegKey key;
        // All keys are written before any read, through RegKey directly, so several values land in
        // the one key.
        ASSERT_EQ(key.Create(C(), c.ext, KEY_ALL_ACCESS), ERROR_SUCCESS);
        for (const auto& [name, data] : c.values) ASSERT_EQ(key.WriteString(name.c_str(), data), ERROR_SUCCESS);
        for (const auto& sub : c.subKeys) {
            // An OpenWithProgIDs subkey gets the broken ProgID as a value name; any other subkey
            // is created empty, which is how .keylessbelow gets a kv.keyless key below the
            // extension.
            if (sub == L"OpenWithProgIDs")
                Set(C(), std::wstring(c.ext) + L"\\OpenWithProgIDs", L"brokenfile", L"");
            else
                Set(C(), std::wstring(c.ext) + L"\\" + sub, L"", L"");
        }
    }
    // An extension known only to the current user.
    Set(U(), kFileExts + L"\\.useronly\\UserChoice", L"ProgID", L"brokenfile");

    CFileExtRegUtil util = Util();
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the extension, converted to UTF-8 for gtest.
        SCOPED_TRACE(win::WideToUtf8(c.ext));
        CFileExtension record(c.ext);
        util.ReadExtension(record);
        EXPECT_EQ(record.m_bNoOpen, c.noOpen);
        EXPECT_EQ(record.m_classesDefault.m_strProgID, c.progId);
        EXPECT_EQ(record.GetProblems(), c.problems);
        EXPECT_EQ(record.m_classesOpenWith.size(), c.classesOpenWith);
    }
    CFileExtension userOnly(L".useronly");
    util.ReadExtension(userOnly);
    EXPECT_EQ(userOnly.m_userChoice.m_strProgID, L"brokenfile");
    // .useronly exists only under the user's FileExts; its broken choice raises only
    // EXT_PROBLEM_USER_CHOICE, and the classes default stays empty.
    EXPECT_EQ(userOnly.GetProblems(), static_cast<UINT>(EXT_PROBLEM_USER_CHOICE));
    EXPECT_TRUE(userOnly.m_classesDefault.m_strProgID.empty());
}
