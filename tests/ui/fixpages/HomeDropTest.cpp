// Files dropped on the home page in a stand-in frame: an HDROP made in this process as the shell
// makes one, sent as WM_DROPFILES; the Start Scan button then asks for a scan of the dropped
// file's extension.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "tests/ui/fixpages/FixPagesHost.h"
#include "ui/HomePage.h"

namespace ui = kvtest::ui;

namespace {

// A drop of these paths as the shell hands it over: DROPFILES, then the wide paths, each ended,
// and one more terminator. The receiver frees it with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
    size_t chars = 1;
    for (const auto& path : paths) chars += path.size() + 1;
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
    for (const auto& path : paths) {
        std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        out += path.size() + 1;
    }
    *out = L'\0';
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST(HomePageDrop, DroppedFileIsScannedForItsExtensionWhenStartScanIsPressed) {
    kvtest::FixPagesHost host;
    CHomePage home;
    ASSERT_TRUE(home.CreatePage(host.HostWindow(), &host));
    host.Show(home);
    EXPECT_NE(::GetWindowLongW(home.m_hWnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);  // the shell may drop here

    kvtest::TempFolder folder;
    const std::wstring report = folder.WriteFile(L"report.final.KVDOC", "x");
    const std::wstring other = folder.WriteFile(L"song.kvmp3", "x");
    ASSERT_TRUE(::CreateDirectoryW(folder.File(L"album.kvdir").c_str(), nullptr));
    HWND filter = ui::FindChild(home.m_hWnd, IDC_HOME_FILTER);

    // The first of several dropped files is taken; nothing is scanned until Start Scan.
    ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({report, other})), 0);
    EXPECT_EQ(ui::GetText(filter), report);
    EXPECT_TRUE(host.m_calls.empty());
    ui::ClickButton(ui::FindChild(home.m_hWnd, IDC_HOME_START));
    EXPECT_EQ(host.m_calls, std::vector<std::wstring>{L"StartScan:.KVDOC"});

    // A folder has no extension to scan for: the text stays.
    ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({folder.File(L"album.kvdir")})), 0);
    EXPECT_EQ(ui::GetText(filter), report);
    // An empty drop changes nothing either.
    ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({})), 0);
    EXPECT_EQ(ui::GetText(filter), report);

    // The next drop replaces the text.
    ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other})), 0);
    EXPECT_EQ(ui::GetText(filter), other);
    ui::ClickButton(ui::FindChild(home.m_hWnd, IDC_HOME_START));
    EXPECT_EQ(host.m_calls.back(), L"StartScan:.kvmp3");
    EXPECT_EQ(host.m_calls.size(), 2u);
    ::DestroyWindow(home.m_hWnd);
}

TEST(HomePageDrop, OnlyPathsOfThisMachinesDrivesAreTaken) {
    struct Case {
        const wchar_t* path;
        bool local;
    } cases[] = {
        {L"C:\\docs\\report.kvdoc", true},
        {L"c:/docs/report.kvdoc", true},
        {L"\\\\?\\C:\\docs\\report.kvdoc", true},
        {L"\\\\host\\share\\x", false},
        {L"\\\\host\\share\\x.kvdoc", false},
        {L"\\\\?\\UNC\\host\\x", false},
        {L"//host/x", false},
        {L"/\\host\\x.kvdoc", false},
        {L"\\\\.\\pipe\\x.kvdoc", false},
        {L"\\\\.\\C:\\x.kvdoc", false},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup\\host\\x.kvdoc", false},
        {L"\\docs\\x.kvdoc", false},
        {L"C:x.kvdoc", false},
        {L"x.kvdoc", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHomePage::IsLocalDropPath(c.path), c.local) << testing::PrintToString(std::wstring(c.path));

    kvtest::FixPagesHost host;
    CHomePage home;
    ASSERT_TRUE(home.CreatePage(host.HostWindow(), &host));
    host.Show(home);
    kvtest::TempFolder folder;
    const std::wstring local = folder.WriteFile(L"kept.kvdoc", "x");
    HWND filter = ui::FindChild(home.m_hWnd, IDC_HOME_FILTER);
    ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({local})), 0);
    ASSERT_EQ(ui::GetText(filter), local);
    // A remote path is dropped unread: the text stays, and no scan is asked for.
    for (const wchar_t* remote : {L"\\\\host\\share\\x.kvremote", L"\\\\?\\UNC\\host\\x.kvremote",
                                  L"//host/x.kvremote"}) {
        ::SendMessageW(home.m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({remote})), 0);
        EXPECT_EQ(ui::GetText(filter), local);
    }
    EXPECT_TRUE(host.m_calls.empty());
    ::DestroyWindow(home.m_hWnd);
}

}  // namespace
