/*
 * Tests the association records. They check how a CFileExtension chooses its current type between
 * the user's choice and the classes default, and that CProgramCache asks the shell only once per
 * path. They also cover what a type without its default verb reports, the text DumpType writes,
 * and what ClearLists drops and keeps. The helpers build types whose default verb "open" names a
 * given program.
 */
#include <gtest/gtest.h>

#include "assoc/FileExtension.h"
#include "tests/support/TempFolder.h"

namespace {

// Builds a verb the way a resolved one looks: the command is the quoted program and the program
// path is the bare path.
std::unique_ptr<CVerb> MakeVerb(const std::wstring& name, const std::wstring& program) {
    auto verb = std::make_unique<CVerb>(name);
    verb->m_strCommand = L"\"" + program + L"\"";
    verb->m_strProgramPath = program;
    return verb;
}

// Makes "open" both the default verb and a present verb, so the type names a program; broken sets
// only the verdict and leaves the verbs in place.
void GiveType(CFileTypeInfo& type, const std::wstring& progId, const std::wstring& program, bool broken) {
    type.m_strProgID = progId;
    type.m_strDefaultVerb = L"open";
    type.m_mapVerbs[L"open"] = MakeVerb(L"open", program);
    type.m_bBroken = broken;
}

}  // namespace

// A sound user choice is current; a broken one yields to the classes default; with both broken the
// current ProgID is empty, yet the classes default still gives the program name; with neither
// named, everything is empty.
TEST(Records, CurrentTypeFollowsChoiceThenDefault) {
    kvtest::TempFolder folder;
    std::wstring userProgram = folder.WriteFile(L"user.exe", "MZ");
    std::wstring classesProgram = folder.WriteFile(L"classes.exe", "MZ");
    struct Case {
        const char* label;
        bool userNamed, userBroken, classesNamed, classesBroken;
        const wchar_t* current;
        const wchar_t* programOf;  // whose program name GetProgramName gives
    } cases[] = {
        {"sound choice wins", true, false, true, false, L"user.type", L"user"},
        {"broken choice falls back", true, true, true, false, L"classes.type", L"classes"},
        {"broken choice, broken default still names", true, true, true, true, L"", L"classes"},
        {"no choice", false, false, true, false, L"classes.type", L"classes"},
        {"nothing", false, false, false, false, L"", L""},
    };
    for (const auto& c : cases) {
        // A fresh extension per case, so types given in one case do not carry into the next.
        CFileExtension ext(L".t");
        if (c.userNamed) GiveType(ext.m_userChoice, L"user.type", userProgram, c.userBroken);
        if (c.classesNamed) GiveType(ext.m_classesDefault, L"classes.type", classesProgram, c.classesBroken);
        EXPECT_EQ(ext.GetCurrentProgID(), c.current) << c.label;
        // The expected name comes through the same cache, so the cases do not depend on how the
        // shell names the file.
        std::wstring expectedName = std::wstring(c.programOf) == L"user"      ? CProgramCache::GetName(userProgram)
                                    : std::wstring(c.programOf) == L"classes" ? CProgramCache::GetName(classesProgram)
                                                                               : L"";
        EXPECT_EQ(ext.GetProgramName(), expectedName) << c.label;
        bool userCurrent = std::wstring(c.current) == L"user.type";
        // Addresses are compared: GetCurrentVerbs must hand out the chosen type's own map, and the
        // classes default's whenever the user choice is not current.
        EXPECT_EQ(&ext.GetCurrentVerbs(), userCurrent ? &ext.m_userChoice.GetVerbs() : &ext.m_classesDefault.GetVerbs())
            << c.label;
    }
    // Without this, every case could pass with empty names on both sides.
    EXPECT_FALSE(CProgramCache::GetName(userProgram).empty());
}

TEST(Records, ProgramCacheAsksTheShellOncePerPath) {
    kvtest::TempFolder folder;
    std::wstring program = folder.WriteFile(L"cached.exe", "MZ");
    std::wstring absent = folder.File(L"absent.exe");
    // The request counter is shared by the whole process, so only differences from this starting
    // value are checked.
    unsigned long before = CProgramCache::ShellRequests();
    // An empty path is answered without any shell request.
    EXPECT_EQ(CProgramCache::GetName(L""), L"");
    EXPECT_EQ(CProgramCache::GetIcon(L""), nullptr);
    EXPECT_EQ(CProgramCache::ShellRequests(), before);
    std::wstring name = CProgramCache::GetName(program);
    HICON icon = CProgramCache::GetIcon(program);
    EXPECT_EQ(name, L"cached.exe");
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(CProgramCache::GetName(absent), L"");
    EXPECT_EQ(CProgramCache::GetIcon(absent), nullptr);
    // Four lookups cost two requests: one request per path serves both the name and the icon.
    EXPECT_EQ(CProgramCache::ShellRequests(), before + 2);
    // The failed lookup of the absent path is remembered too, and the cached icon handle is handed
    // out again unchanged.
    EXPECT_EQ(CProgramCache::GetName(absent), L"");
    EXPECT_EQ(CProgramCache::GetIcon(program), icon);
    EXPECT_EQ(CProgramCache::ShellRequests(), before + 2);
}

// With the default verb "open" absent, the type names no program even though another verb ("edit")
// has one; there is no fallback to other verbs.
TEST(Records, TypeWithoutItsDefaultVerbHasNoProgram) {
    CFileTypeInfo type(L"t");
    type.m_strDefaultVerb = L"open";
    type.m_mapVerbs[L"edit"] = MakeVerb(L"edit", L"c:\\windows\\system32\\notepad.exe");
    EXPECT_EQ(type.GetProgramName(), L"");
    EXPECT_EQ(type.GetProgramIcon(), nullptr);
    EXPECT_EQ(type.DefaultVerb(), nullptr);
}

TEST(Records, DumpTypeLines) {
    CFileTypeInfo sound(L"txtfile");
    sound.m_strTarget = L"target";
    sound.m_strCommand = L"notepad.exe %1";
    sound.m_strProgramPath = L"c:\\windows\\system32\\notepad.exe";
    // Format: status tag, ProgID, " -> ", target, then the command after "PRE:" and the program
    // path after "POST:" on tab-indented lines, each ending in CRLF.
    EXPECT_EQ(DumpType(sound),
              L"[FOUND] txtfile -> target\r\n\t\tPRE:  notepad.exe %1\r\n\t\tPOST: c:\\windows\\system32\\notepad.exe\r\n");
    CFileTypeInfo broken(L"bad");
    broken.m_bBroken = 1;
    // A broken type is tagged FAILED, and its empty fields still leave their separators and
    // trailing blanks.
    EXPECT_EQ(DumpType(broken), L"[FAILED] bad -> \r\n\t\tPRE:  \r\n\t\tPOST: \r\n");
}

TEST(Records, ClearListsKeepsEmbeddedTypesAndFlags) {
    CFileExtension ext(L".c");
    GiveType(ext.m_classesDefault, L"keep", L"c:\\x.exe", false);
    ext.m_userOpenWith.push_back(std::make_unique<CFileTypeInfo>(L"a"));
    ext.m_classesOpenWith.push_back(std::make_unique<CFileTypeInfo>(L"b"));
    ext.m_mapApps.emplace(L"x", std::make_unique<COpenApp>(L"x", L"x.exe", L"c:\\x.exe"));
    ext.m_nProblems = EXT_PROBLEM_USER_OPENWITH;
    // ClearLists empties both Open-With lists and the app map but leaves the embedded classes
    // default and the problem flags as they were.
    ext.ClearLists();
    EXPECT_TRUE(ext.GetUserOpenWithTypes().empty());
    EXPECT_TRUE(ext.GetClassesOpenWithTypes().empty());
    EXPECT_TRUE(ext.GetOpenWithApps().empty());
    EXPECT_EQ(ext.GetClassesDefaultType().GetProgID(), L"keep");
    EXPECT_EQ(ext.GetProblems(), static_cast<UINT>(EXT_PROBLEM_USER_OPENWITH));
    // No description was read, so GetDescription falls back to "Unknown".
    EXPECT_EQ(ext.GetDescription(), L"Unknown");
}
