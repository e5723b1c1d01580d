// The reader over the shapes that Windows 10 and 11 install: verbs run by a DelegateExecute object,
// packaged-app ProgIDs, SystemFileAssociations, REG_EXPAND_SZ commands, quoted rundll32 commands,
// %SystemRoot% in either case and version-independent ProgIDs with CurVer. A healthy system reads
// as healthy, and the broken shapes among them are still found.
//
// The registry is a sandbox standing for the merged classes view (per-user ProgIDs included, as
// HKEY_CLASSES_ROOT shows them); the Windows and program folders are a temporary tree that the
// process's SystemRoot, windir and ProgramFiles variables point at while the test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assoc/FileExtRegUtil.h"
#include "assoc/FileExtension.h"
#include "tests/assoc/AssocTestUtil.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

enum Root { kClasses, kUser };

struct RegEntry {
    Root root;
    const wchar_t* key;
    const wchar_t* name;  // nullptr: the key's default value
    DWORD type;
    const wchar_t* data;
};

constexpr const wchar_t* kFileExtsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// Keys as Windows writes them; <W> and <PF> are the Windows and program folders' variables.
const RegEntry kRegistry[] = {
    // Notepad, as every Windows since NT writes it.
    {kClasses, L".txt", nullptr, REG_SZ, L"txtfile"},
    {kClasses, L"txtfile\\shell\\open\\command", nullptr, REG_EXPAND_SZ, L"%SystemRoot%\\system32\\NOTEPAD.EXE %1"},
    // Windows Photo Viewer: an unquoted rundll32 runner with a quoted module and a blank after the
    // comma; the print verb with the runner quoted too.
    {kClasses, L".jpg", nullptr, REG_SZ, L"jpegfile"},
    {kClasses, L"jpegfile\\shell\\open\\command", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\System32\\rundll32.exe \"%ProgramFiles%\\Windows Photo Viewer\\PhotoViewer.dll\", "
     L"ImageView_Fullscreen %1"},
    {kClasses, L"jpegfile\\shell\\print\\command", nullptr, REG_EXPAND_SZ,
     L"\"%SystemRoot%\\System32\\rundll32.exe\" \"%SystemRoot%\\System32\\shimgvw.dll\",ImageView_PrintTo /pt "
     L"\"%1\" \"%2\" \"%3\" \"%4\""},
    {kClasses, L"SystemFileAssociations\\.jpg\\Shell\\setdesktopwallpaper\\command", L"DelegateExecute", REG_SZ,
     L"{ff609cc7-d34d-4049-a1aa-2293517ffcc6}"},
    {kClasses, L"SystemFileAssociations\\image\\shell\\edit\\command", nullptr, REG_EXPAND_SZ,
     L"\"%systemroot%\\system32\\mspaint.exe\" \"%1\""},
    // The same print verb after its module was removed: the module is what must exist.
    {kClasses, L".jfif", nullptr, REG_SZ, L"pjpegfile"},
    {kClasses, L"pjpegfile\\shell", nullptr, REG_SZ, L"print"},
    {kClasses, L"pjpegfile\\shell\\print\\command", nullptr, REG_EXPAND_SZ,
     L"\"%SystemRoot%\\System32\\rundll32.exe\" \"%SystemRoot%\\System32\\shimgvw-removed.dll\",ImageView_PrintTo "
     L"/pt \"%1\" \"%2\" \"%3\" \"%4\""},
    // Internet shortcuts.
    {kClasses, L".url", nullptr, REG_SZ, L"InternetShortcut"},
    {kClasses, L"InternetShortcut\\shell\\open\\command", nullptr, REG_EXPAND_SZ,
     L"\"%SystemRoot%\\System32\\rundll32.exe\" \"%SystemRoot%\\System32\\ieframe.dll\",OpenURL %l"},
    // Disc images: the default verb is run by a COM object and has no command line.
    {kClasses, L".iso", nullptr, REG_SZ, L"Windows.IsoFile"},
    {kClasses, L"Windows.IsoFile\\shell", nullptr, REG_SZ, L"mount"},
    {kClasses, L"Windows.IsoFile\\shell\\mount\\command", L"DelegateExecute", REG_SZ,
     L"{9145e616-9931-4893-9a9b-1d5e8a3dd9a4}"},
    {kClasses, L"Windows.IsoFile\\shell\\burn\\command", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\System32\\isoburn.exe \"%1\""},
    // A packaged app chosen by the user: its ProgID lives under the user's classes and its verb
    // has no command.
    {kClasses, L".mp4", nullptr, REG_SZ, L"WMP11.AssocFile.MP4"},
    {kClasses, L"WMP11.AssocFile.MP4\\shell\\open\\command", nullptr, REG_EXPAND_SZ,
     L"\"%ProgramFiles(x86)%\\Windows Media Player\\wmplayer.exe\" /prefetch:6 /Open \"%1\""},
    {kClasses, L"AppXk0g4vb8gvt7b93tg50ybcy892pge6jmt", nullptr, REG_SZ, L"@{Microsoft.ZuneVideo?ms-resource://x}"},
    {kClasses, L"AppXk0g4vb8gvt7b93tg50ybcy892pge6jmt\\Application", L"AppUserModelID", REG_SZ,
     L"Microsoft.ZuneVideo_8wekyb3d8bbwe!Microsoft.ZuneVideo"},
    {kClasses, L"AppXk0g4vb8gvt7b93tg50ybcy892pge6jmt\\Shell\\open", L"ActivatableClassId", REG_SZ,
     L"Microsoft.ZuneVideo.AppXsd4lyqqxfyyhgasjtd9bm4ec8yvhpwne.mca"},
    {kUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.mp4\\UserChoice", L"ProgId",
     REG_SZ, L"AppXk0g4vb8gvt7b93tg50ybcy892pge6jmt"},
    {kUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.mp4\\UserChoice", L"Hash",
     REG_SZ, L"t3zWkrvKZ+M="},
    // Photos offered for .jpg in the user's Open With list.
    {kClasses, L"AppX43hnxtbyyps62jhe9sqpdzxn1790zetc\\Shell\\open\\command", L"DelegateExecute", REG_SZ,
     L"{4ED3A719-CEA8-4BD9-910D-E252F997AFC2}"},
    {kUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.jpg\\OpenWithProgids",
     L"AppX43hnxtbyyps62jhe9sqpdzxn1790zetc", REG_NONE, nullptr},
    // Shortcuts: no verbs, a class whose server decides.
    {kClasses, L".lnk", nullptr, REG_SZ, L"lnkfile"},
    {kClasses, L"lnkfile", L"IsShortcut", REG_SZ, L""},
    {kClasses, L"lnkfile\\CLSID", nullptr, REG_SZ, L"{00021401-0000-0000-C000-000000000046}"},
    {kClasses, L"CLSID\\{00021401-0000-0000-C000-000000000046}\\InProcServer32", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\system32\\windows.storage.dll"},
    // Control panel items: a named default verb and a comma after the quoted argument.
    {kClasses, L".cpl", nullptr, REG_SZ, L"cplfile"},
    {kClasses, L"cplfile\\shell", nullptr, REG_SZ, L"cplopen"},
    {kClasses, L"cplfile\\shell\\cplopen\\command", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\System32\\control.exe \"%1\",%*"},
    // Registry files: a bare program name found in the Windows folder on the search path.
    {kClasses, L".reg", nullptr, REG_SZ, L"regfile"},
    {kClasses, L"regfile\\shell\\open\\command", nullptr, REG_SZ, L"regedit.exe \"%1\""},
    // Saved searches: switches glued to the program by commas.
    {kClasses, L".search-ms", nullptr, REG_SZ, L"SearchFolder"},
    {kClasses, L"SearchFolder\\shell\\open\\command", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\Explorer.exe /separate,/idlist,%I,%L"},
    // ClickOnce: a bare module name run through rundll32.
    {kClasses, L".application", nullptr, REG_SZ, L"Application.Manifest"},
    {kClasses, L"Application.Manifest\\shell\\open\\command", nullptr, REG_SZ,
     L"rundll32.exe dfshim.dll,ShOpenVerbApplication %1"},
    // Setup information files: the module is named without ".dll", which the loader appends.
    {kClasses, L".inf", nullptr, REG_SZ, L"inffile"},
    {kClasses, L"inffile\\shell\\install\\command", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\System32\\rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 %1"},
    {kClasses, L"inffile\\shell", nullptr, REG_SZ, L"install"},
    // Paint, with the variable in lower case.
    {kClasses, L".bmp", nullptr, REG_SZ, L"Paint.Picture"},
    {kClasses, L"Paint.Picture\\shell\\open\\command", nullptr, REG_EXPAND_SZ,
     L"\"%systemroot%\\system32\\mspaint.exe\" \"%1\""},
    // Programs themselves.
    {kClasses, L".exe", nullptr, REG_SZ, L"exefile"},
    {kClasses, L"exefile\\shell\\open\\command", nullptr, REG_SZ, L"\"%1\" %*"},
    {kClasses, L".vbs", nullptr, REG_SZ, L"VBSFile"},
    {kClasses, L"VBSFile\\Shell\\Open\\Command", nullptr, REG_EXPAND_SZ,
     L"\"%SystemRoot%\\System32\\WScript.exe\" \"%1\" %*"},
    {kClasses, L".msi", nullptr, REG_SZ, L"Msi.Package"},
    {kClasses, L"Msi.Package\\shell\\Open\\command", nullptr, REG_EXPAND_SZ,
     L"\"%SystemRoot%\\System32\\msiexec.exe\" /i \"%1\" %*"},
    // Web pages: the old browser is gone, its type's class server is not; the user's choice is
    // the new browser.
    {kClasses, L".htm", nullptr, REG_SZ, L"htmlfile"},
    {kClasses, L"htmlfile\\shell\\open\\command", nullptr, REG_SZ,
     L"\"C:\\kv-removed\\Internet Explorer\\iexplore.exe\" %1"},
    {kClasses, L"htmlfile\\CLSID", nullptr, REG_SZ, L"{25336920-03F9-11cf-8FD0-00AA00686F13}"},
    {kClasses, L"CLSID\\{25336920-03F9-11cf-8FD0-00AA00686F13}\\ProgID", nullptr, REG_SZ, L"htmlfile"},
    {kClasses, L"CLSID\\{25336920-03F9-11cf-8FD0-00AA00686F13}\\InProcServer32", nullptr, REG_EXPAND_SZ,
     L"%SystemRoot%\\System32\\mshtml.dll"},
    {kClasses, L"MSEdgeHTM\\shell\\open\\command", nullptr, REG_SZ,
     L"\"<PF86>\\Microsoft\\Edge\\Application\\msedge.exe\" --single-argument %1"},
    {kUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.htm\\UserChoice", L"ProgId",
     REG_SZ, L"MSEdgeHTM"},
    // Office: the version-independent ProgID keeps the command of a removed version and names
    // the installed one under CurVer; a CurVer naming a version that is gone too stays broken.
    {kClasses, L".docx", nullptr, REG_SZ, L"Word.Document.12"},
    {kClasses, L"Word.Document.12\\shell\\open\\command", nullptr, REG_SZ,
     L"\"<PF>\\Microsoft Office\\root\\Office16\\WINWORD.EXE\" /n \"%1\" /o \"%u\""},
    {kClasses, L".rtf", nullptr, REG_SZ, L"Word.Document"},
    {kClasses, L"Word.Document\\shell\\open\\command", nullptr, REG_SZ,
     L"\"<PF>\\Microsoft Office\\Office12\\WINWORD.EXE\" /n \"%1\""},
    {kClasses, L"Word.Document\\CurVer", nullptr, REG_SZ, L"Word.Document.12"},
    {kClasses, L".wpd", nullptr, REG_SZ, L"WordPerfect.Document"},
    {kClasses, L"WordPerfect.Document\\shell\\open\\command", nullptr, REG_SZ,
     L"\"<PF>\\Corel\\WordPerfect10\\wpwin10.exe\" \"%1\""},
    {kClasses, L"WordPerfect.Document\\CurVer", nullptr, REG_SZ, L"WordPerfect.Document.12"},
    {kClasses, L"WordPerfect.Document.12\\shell\\open\\command", nullptr, REG_SZ,
     L"\"<PF>\\Corel\\WordPerfect12\\wpwin12.exe\" \"%1\""},
    // Types seen only through SystemFileAssociations: no type of their own, nothing to repair.
    {kClasses, L".heic", L"PerceivedType", REG_SZ, L"image"},
    {kClasses, L"SystemFileAssociations\\.heic\\Shell\\setdesktopwallpaper\\command", L"DelegateExecute", REG_SZ,
     L"{ff609cc7-d34d-4049-a1aa-2293517ffcc6}"},
};

// The program files of a working system, below the temporary root.
const wchar_t* const kFiles[] = {
    L"Windows\\System32\\notepad.exe",         L"Windows\\System32\\rundll32.exe",
    L"Windows\\System32\\shimgvw.dll",         L"Windows\\System32\\ieframe.dll",
    L"Windows\\System32\\isoburn.exe",         L"Windows\\System32\\windows.storage.dll",
    L"Windows\\System32\\control.exe",         L"Windows\\System32\\dfshim.dll",
    L"Windows\\System32\\setupapi.dll",
    L"Windows\\System32\\mspaint.exe",         L"Windows\\System32\\WScript.exe",
    L"Windows\\System32\\msiexec.exe",         L"Windows\\System32\\mshtml.dll",
    L"Windows\\regedit.exe",                   L"Windows\\explorer.exe",
    L"Program Files\\Windows Photo Viewer\\PhotoViewer.dll",
    L"Program Files (x86)\\Windows Media Player\\wmplayer.exe",
    L"Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    L"Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE",
};

struct Verdict {
    const wchar_t* extension;
    UINT problems;
    const wchar_t* currentType;  // the type the extension opens with; empty: none
    const wchar_t* program;      // what that type's command reaches, below the root; empty: no path
};

const Verdict kVerdicts[] = {
    {L".txt", 0, L"txtfile", L"Windows\\System32\\notepad.exe"},
    {L".jpg", 0, L"jpegfile", L"Program Files\\Windows Photo Viewer\\PhotoViewer.dll"},
    {L".jfif", EXT_PROBLEM_CLASSES_DEFAULT, L"", L""},
    {L".url", 0, L"InternetShortcut", L"Windows\\System32\\ieframe.dll"},
    {L".iso", 0, L"Windows.IsoFile", L""},
    {L".mp4", 0, L"AppXk0g4vb8gvt7b93tg50ybcy892pge6jmt", L""},
    {L".lnk", 0, L"lnkfile", L"Windows\\System32\\windows.storage.dll"},
    {L".cpl", 0, L"cplfile", L"Windows\\System32\\control.exe"},
    {L".reg", 0, L"regfile", L"Windows\\regedit.exe"},
    {L".search-ms", 0, L"SearchFolder", L"Windows\\explorer.exe"},
    {L".application", 0, L"Application.Manifest", L"Windows\\System32\\dfshim.dll"},
    {L".inf", 0, L"inffile", L"Windows\\System32\\setupapi.dll"},
    {L".bmp", 0, L"Paint.Picture", L"Windows\\System32\\mspaint.exe"},
    {L".exe", 0, L"exefile", L"%1"},
    {L".vbs", 0, L"VBSFile", L"Windows\\System32\\WScript.exe"},
    {L".msi", 0, L"Msi.Package", L"Windows\\System32\\msiexec.exe"},
    {L".htm", EXT_PROBLEM_CLASSES_DEFAULT, L"MSEdgeHTM", L"Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"},
    {L".docx", 0, L"Word.Document.12", L"Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE"},
    {L".rtf", 0, L"Word.Document", L"Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE"},
    {L".wpd", EXT_PROBLEM_CLASSES_DEFAULT, L"", L""},
    {L".heic", 0, L"", L""},
};

std::wstring Substitute(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class WindowsShapes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const wchar_t* file : kFiles) ASSERT_FALSE(m_root.WriteFile(file, "MZ").empty()) << win::WideToUtf8(file);
        const std::wstring pf = m_root.File(L"Program Files");
        const std::wstring pf86 = m_root.File(L"Program Files (x86)");
        for (const RegEntry& entry : kRegistry) {
            const HKEY root = entry.root == kClasses ? m_sandbox.Classes() : m_sandbox.User();
            std::wstring data = entry.data ? entry.data : L"";
            data = Substitute(Substitute(data, L"<PF86>", pf86), L"<PF>", pf);
            if (entry.type == REG_NONE) {
                RegistrySandbox::SetRaw(root, entry.key, entry.name ? entry.name : L"", REG_NONE, nullptr, 0);
            } else {
                RegistrySandbox::SetRaw(root, entry.key, entry.name ? entry.name : L"", entry.type, data.c_str(),
                                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            }
        }
    }

    TempFolder m_root;
    RegistrySandbox m_sandbox;
    ScopedEnv m_systemRoot{L"SystemRoot", m_root.File(L"Windows").c_str()};
    ScopedEnv m_windir{L"windir", m_root.File(L"Windows").c_str()};
    ScopedEnv m_programFiles{L"ProgramFiles", m_root.File(L"Program Files").c_str()};
    ScopedEnv m_programFiles86{L"ProgramFiles(x86)", m_root.File(L"Program Files (x86)").c_str()};
    ScopedEnv m_path{L"PATH", (m_root.File(L"Windows\\System32") + L";" + m_root.File(L"Windows") + L";" +
                               EnvValue(L"PATH")).c_str()};
};

TEST_F(WindowsShapes, AHealthySystemReadsAsHealthyAndItsBrokenShapesAreFound) {
    CFileExtRegUtil util(m_sandbox.Roots(), PlainPlatform());
    for (const Verdict& expected : kVerdicts) {
        SCOPED_TRACE(win::WideToUtf8(expected.extension));
        CFileExtension record(expected.extension);
        util.ReadExtension(record);
        EXPECT_EQ(record.GetProblems(), expected.problems);
        const CFileTypeInfo* current = record.CurrentType();
        const std::wstring currentName = current ? current->GetProgID() : std::wstring();
        EXPECT_TRUE(win::EqualsNoCase(currentName, expected.currentType)) << win::WideToUtf8(currentName);
        if (!current) continue;
        const std::wstring program = current->GetProgramPath();
        if (*expected.program == 0) {
            EXPECT_TRUE(program.empty()) << win::WideToUtf8(program);
        } else {
            const std::wstring want =
                std::wstring(expected.program) == L"%1" ? std::wstring(L"%1") : m_root.File(expected.program);
            EXPECT_TRUE(win::EqualsNoCase(program, want)) << win::WideToUtf8(program) << " / " << win::WideToUtf8(want);
        }
    }
}

TEST_F(WindowsShapes, EveryVerbOfAQuotedRundll32CommandIsJudgedByItsModule) {
    CFileExtRegUtil util(m_sandbox.Roots(), PlainPlatform());
    CFileExtension jpg(L".jpg");
    util.ReadExtension(jpg);
    const CFileTypeInfo& type = static_cast<const CFileTypeInfo&>(jpg.GetClassesDefaultType());
    auto print = type.m_mapVerbs.find(L"print");
    ASSERT_NE(print, type.m_mapVerbs.end());
    EXPECT_TRUE(win::EqualsNoCase(print->second->m_strProgramPath, m_root.File(L"Windows\\System32\\shimgvw.dll")))
        << win::WideToUtf8(print->second->m_strProgramPath);
    // The runner exists in both; only the module tells them apart.
    CFileExtension jfif(L".jfif");
    util.ReadExtension(jfif);
    const CFileTypeInfo& removed = static_cast<const CFileTypeInfo&>(jfif.GetClassesDefaultType());
    EXPECT_TRUE(removed.m_bBroken);
    auto removedPrint = removed.m_mapVerbs.find(L"print");
    ASSERT_NE(removedPrint, removed.m_mapVerbs.end());
    EXPECT_TRUE(removedPrint->second->m_strProgramPath.empty());
}

TEST_F(WindowsShapes, SystemFileAssociationsIsNoExtension) {
    CFileExtRegUtil util(m_sandbox.Roots(), PlainPlatform());
    std::vector<std::wstring> names;
    util.EnumExtensionKeys(m_sandbox.Classes(), names);
    for (const std::wstring& name : names) EXPECT_EQ(name.front(), L'.') << win::WideToUtf8(name);
    for (const Verdict& expected : kVerdicts)
        EXPECT_NE(std::find_if(names.begin(), names.end(),
                               [&](const std::wstring& n) { return win::EqualsNoCase(n, expected.extension); }),
                  names.end())
            << win::WideToUtf8(expected.extension);
}

}  // namespace
}  // namespace kvtest
