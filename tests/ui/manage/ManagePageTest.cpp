// The Manage page in a stand-in frame over a sandboxed registry, driven by real clicks: the list
// of actions, the filter, a change of an action's program through the Change Association dialog
// (registry, history and the row), and what the dialog refuses.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <thread>

#include "engine/ScanEngine.h"
#include "monitor/ExtensionMonitor.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/DeniedKey.h"
#include "tests/support/UiHarness.h"
#include "tests/ui/manage/PageTestHost.h"
#include "ui/ChangeAppDlg.h"
#include "ui/ManagePage.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/ComPtr.h"
#include "win/Strings.h"

namespace kvtest {
namespace {

using namespace kvtest::ui;

// A file-scope instance, constructed before any test runs and kept until the program ends, so it
// outlives every page and dialog the tests create.
CThemeResources g_theme;

// The middle of a row's cell in the list's client coordinates (unscrolled); x in `column`.
bool RowPoint(CManageList& list, const std::wstring& extension, const std::wstring& verb, int column, POINT& point) {
    // Walks the list's layout in drawing order, in layout units: a non-empty group starts at
    // `top`, its first extension header sits 53 units below that, and each extension has a 30-unit
    // header followed by 30-unit rows. The point is the middle of the row (+15). For example, row
    // 1 of the first extension of the first group lies at 0 + 53 + 30 + 30 + 15 = 128 units, which
    // is 192 pixels at a scale of 1.5.
    int top = 0;
    for (const CRLIGroup* group : list.Groups()) {
        // An empty group is skipped without moving `top`, so it is counted as taking no height.
        if (group->GetItemCount() == 0) continue;
        int rootTop = top + 53;
        for (const CRLIRoot* root : group->m_arrSubHeaders) {
            // Likewise, an empty extension does not advance `rootTop`.
            if (root->GetItemCount() == 0) continue;
            for (size_t i = 0; i < root->m_arrItems.size(); ++i) {
                auto* row = static_cast<CManageListItem*>(root->m_arrItems[i]);
                // The first row whose extension and verb both match is taken.
                if (row->Extension()->GetName() == extension && row->VerbName() == verb) {
                    int x = 0;
                    // The left edge of `column` is the sum of the widths of the columns before it.
                    // The middle of the cell is added below.
                    for (int c = 0; c < column; ++c) x += list.GetColumnWidth(c);
                    // Layout units to the window's pixels: rows and columns grow with the DPI.
                    const double scale = list.GetScale();
                    point = POINT{static_cast<LONG>((x + list.GetColumnWidth(column) / 2) * scale),
                                  static_cast<LONG>((rootTop + 30 + 30 * static_cast<int>(i) + 15) * scale)};
                    return true;
                }
            }
            // The next extension header starts one unit below the end of this one.
            rootTop += root->GetHeight() + 1;
        }
        // The next group starts one unit below this group's full height.
        top += group->GetHeight() + 1;
    }
    // Nothing matched, so `point` is left as it was. The callers assert on this result.
    return false;
}

// The listed extension names, in list order.
std::vector<std::wstring> ListedNames(CManageList& list) {
    // Only extensions that have rows are named. Group order comes first, then each group's own
    // order, matching what the list shows.
    std::vector<std::wstring> names;
    for (const CRLIGroup* group : list.Groups())
        for (const CRLIRoot* root : group->m_arrSubHeaders)
            if (root->GetItemCount() > 0) names.push_back(root->m_strName);
    return names;
}

// Reads the first-column text of each list-view item. The zeroed LVITEMW asks for sub-item 0. A
// text longer than the 520-character buffer comes back cut short.
std::vector<std::wstring> ListViewTexts(HWND list) {
    std::vector<std::wstring> texts;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[520] = {};
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = 520;
        ::SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        texts.emplace_back(buffer);
    }
    return texts;
}

// Clicks a tile of the candidate list by its text; false when there is none.
bool ClickCandidate(HWND list, const std::wstring& text) {
    // Clicks the first tile whose text matches exactly.
    const auto texts = ListViewTexts(list);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] != text) continue;
        RECT rect{};
        // On input LVM_GETITEMRECT reads the part wanted from `left`. LVIR_LABEL asks for the
        // label's rectangle rather than the whole tile's.
        rect.left = LVIR_LABEL;
        ::SendMessageW(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rect));
        // The rectangle is in the list's client coordinates, as Click takes them.
        Click(list, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        return true;
    }
    return false;
}

// A click whose handling may open a modal box: posted, so the driver is not held until the box closes.
void PostClick(HWND hwnd) {
    // The middle of the control's client area.
    const RECT rect = ClientRectOf(hwnd);
    // The move comes before the press, so the control sees the pointer over it. All three are
    // queued on the control's thread and handled in order once that thread pumps.
    const LPARAM at = MAKELPARAM((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

int SelectedIndex(HWND list) {
    // A start index of -1 searches from the first item. The result is -1 when nothing is selected.
    return static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// A shortcut file to `target` (which need not exist).
bool WriteShortcut(const std::wstring& path, const std::wstring& target) {
    // COM stays initialised for the lifetime of `com`, which covers the shell link and the save.
    win::ComInit com;
    win::ComPtr<IShellLinkW> link;
    // An in-process shell link object. If it cannot be created, no file is written.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return false;
    // The path is stored as given. The dead-shortcut case in the refusal test depends on a target
    // that does not exist.
    link->SetPath(target.c_str());
    auto file = link.query<IPersistFile>(IID_IPersistFile);
    // TRUE makes the saved path the object's current file. The result is false if the IPersistFile
    // query or the save fails.
    return file && SUCCEEDED(file->Save(path.c_str(), TRUE));
}

class ManagePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const HKEY c = w.Classes();
        // A file that begins with "MZ", the signature of Windows executables. This sets it apart
        // from fake.exe, which the refusal test expects to be turned down.
        m_strEditor = w.Folder() + L"\\programs\\editor.exe";
        WriteFileAt(m_strEditor, "MZ editor");
        // Sets up .txt with two verbs: "open", whose label carries a hot-key mark, and "print".
        // Both run the same command, with " /p" added for print.
        w.ClassesDefault(L".txt", L"txtfile");
        RegistrySandbox::SetString(c, L"txtfile\\shell\\open", L"", L"&Open");
        RegistrySandbox::SetString(c, L"txtfile\\shell\\open\\command", L"", w.SoundCommand());
        RegistrySandbox::SetString(c, L"txtfile\\shell\\print\\command", L"", w.SoundCommand() + L" /p");
        RegistrySandbox::SetString(c, L"editfile\\shell\\open\\command", L"", EditorCommand());
        // An Open With type for .txt whose command is the editor. This makes editor.exe the second
        // candidate in the Change Association dialog.
        w.ClassesOpenWith(L".txt", L"editfile");
        // .log shares txtfile, so it lists the same actions and program as .txt.
        w.ClassesDefault(L".log", L"txtfile");
        w.ClassesDefault(L".png", L"pngfile");
        RegistrySandbox::SetString(c, L"pngfile\\shell\\open\\command", L"", EditorCommand());
        // .exe is given a class and command, but the listing test expects it never to be listed.
        w.ClassesDefault(L".exe", L"exefile");
        RegistrySandbox::SetString(c, L"exefile\\shell\\open\\command", L"", L"\"%1\" %*");
        // Categories for the listed extensions. .txt and .log fall under "Text" and .png under
        // "Image", the two groups the listing test expects.
        w.DatabaseExtension(L"txt", L"Text");
        w.DatabaseExtension(L"log", L"Text");
        w.DatabaseExtension(L"png", L"Image");
    }
    void TearDown() override {
        // The page goes first, while the engine it was created with still exists. The global is
        // then cleared before the engine it points to is freed.
        m_page.reset();
        g_pScanEngine = nullptr;
        m_engine.reset();
    }
    // The editor path and the file argument, each in quotes. The change test compares the written
    // registry command with this exact string.
    std::wstring EditorCommand() const { return L"\"" + m_strEditor + L"\" \"%1\""; }

    // The engine, the page in the stand-in frame, shown and loaded.
    void ShowLoadedPage(const wchar_t* loadingShot = nullptr) {
        // The engine is published through g_pScanEngine before the page is created.
        m_engine = std::make_unique<CKVScanEngine>(&m_host, w.Env());
        g_pScanEngine = m_engine.get();
        m_page = std::make_unique<CManagePage>();
        ASSERT_TRUE(m_page->CreatePage(m_host.HostWindow(), &m_host));
        // The host keeps a bare pointer to the page. TearDown and the closing test release the
        // page only after this is set or cleared.
        m_host.m_pManagePage = m_page.get();
        // Every Change Association dialog the page opens gets a chooser in place of a file dialog.
        // Each Browse takes the next queued path, and an empty path is returned once the queue is
        // used up.
        m_page->m_fnPrepareDialog = [this](CChangeAppDlg& dialog) {
            dialog.m_fnChooseFile = [this](HWND) {
                std::wstring next;
                if (!m_chosenFiles.empty()) {
                    next = m_chosenFiles.front();
                    m_chosenFiles.pop_front();
                }
                return next;
            };
        };
        m_host.ShowPage(m_page->m_hWnd);
        // Showing the page starts its load. While loading, the list window stays hidden, as the
        // next checks confirm.
        m_page->OnPageShown();
        ASSERT_TRUE(m_page->IsLoading());
        EXPECT_FALSE(IsVisible(m_page->List().m_hWnd));
        if (loadingShot) SaveScreenshot(m_host.HostWindow(), ShotName(loadingShot));
        // Waits for the load to end, then handles whatever the end of the load queued behind it.
        ASSERT_TRUE(PumpUntil([&] { return !m_page->IsLoading(); }));
        PumpPending();
    }
    HWND ListWindow() { return m_page->List().m_hWnd; }

    EngineWorld w;
    std::wstring m_strEditor;
    CRecordingPageHost m_host;
    std::unique_ptr<CKVScanEngine> m_engine;
    std::unique_ptr<CManagePage> m_page;
    // Filled before ShowLoadedPage and consumed front first, one entry per Browse click.
    std::deque<std::wstring> m_chosenFiles;
};

TEST_F(ManagePageTest, ListsEveryActionUnderItsExtensionGroupedByCategory) {
    ShowLoadedPage(L"manage-page-loading");
    CManageList& list = m_page->List();
    // Of the four extensions in SetUp, only .txt, .log and .png are counted.
    EXPECT_EQ(m_page->LoadedCount(), 3u);  // .exe is never listed
    std::vector<std::wstring> groups;
    for (const CRLIGroup* group : list.Groups()) groups.push_back(group->m_strKey);
    EXPECT_EQ(groups, (std::vector<std::wstring>{L"Text", L"Image"}));
    EXPECT_EQ(ListedNames(list), (std::vector<std::wstring>{L".log", L".txt", L".png"}));
    CManageListItem* open = list.FindRow(L".txt", L"open");
    CManageListItem* print = list.FindRow(L".txt", L"print");
    ASSERT_TRUE(open && print);
    // The "&" mark is dropped from "&Open". A verb with no label of its own shows its key name.
    EXPECT_EQ(open->m_strCaption, L"Open");  // the label, without its hot-key mark
    EXPECT_EQ(print->m_strCaption, L"print");
    EXPECT_EQ(open->ProgramName(), L"viewer.exe");
    EXPECT_NE(open->ProgramIcon(), nullptr);
    EXPECT_EQ(open->m_arrColumns[1], L"Change");
    EXPECT_EQ(open->m_pLeadImage, list.OkImage());  // the default action
    EXPECT_EQ(print->m_pLeadImage, nullptr);
    EXPECT_TRUE(IsVisible(ListWindow()));
    SaveScreenshot(m_host.HostWindow(), ShotName(L"manage-page"));
}

TEST_F(ManagePageTest, EmptyRegistryShowsAnEmptyList) {
    // .exe is kept while the listed extensions are deleted, so the registry still holds an
    // extension, just none that is listed.
    RegistrySandbox::SetString(w.Classes(), L".exe", L"", L"exefile");
    ::RegDeleteTreeW(w.Classes(), L".txt");
    ::RegDeleteTreeW(w.Classes(), L".log");
    ::RegDeleteTreeW(w.Classes(), L".png");
    ShowLoadedPage();
    EXPECT_EQ(m_page->LoadedCount(), 0u);
    EXPECT_TRUE(m_page->List().Groups().empty());
    SaveScreenshot(m_host.HostWindow(), ShotName(L"manage-page-empty"));
}

TEST_F(ManagePageTest, FilterMatchesDottedNamesAndProgramNamesAsTyped) {
    ShowLoadedPage();
    HWND edit = FindChild(m_page->m_hWnd, IDC_MANAGE_FILTER);
    HWND refresh = FindChild(m_page->m_hWnd, IDC_MANAGE_REFRESH);
    // Each case is typed and then refreshed. The box is trimmed ("  txt  " shows as "txt") and
    // case is ignored ("PNG" finds .png).
    struct Case {
        std::wstring typed;
        std::wstring shown;  // the box after Refresh
        std::vector<std::wstring> listed;
    } cases[] = {
        {L"  txt  ", L"txt", {L".txt"}},
        {L"PNG", L"PNG", {L".png"}},
        // Names searched as ".exe", programs as "exe": every extension whose program's display name holds it.
        {L"exe", L"exe", {L".log", L".txt", L".png"}},
        // Program names are searched for the text as typed: "viewer" finds viewer.exe.
        {L"viewer", L"viewer", {L".log", L".txt"}},
        {L"Editor", L"Editor", {L".png"}},
        {L".editor", L".editor", {}},
        {L"nowhere", L"nowhere", {}},
        {L"", L"", {L".log", L".txt", L".png"}},
    };
    for (const Case& c : cases) {
        ::SetWindowTextW(edit, c.typed.c_str());
        ClickButton(refresh);
        // Refresh may arm the reload timer, so the wait lasts until no load is running and no
        // reload is pending.
        ASSERT_TRUE(PumpUntil([&] { return !m_page->IsLoading() && !m_page->HasTimer(CManagePage::kReloadTimer); }));
        EXPECT_EQ(GetText(edit), c.shown) << c.typed;
        EXPECT_EQ(ListedNames(m_page->List()), c.listed) << c.typed;
    }
    // Typing narrows the list at once, without Refresh.
    ::SetWindowTextW(edit, L"lo");
    // No Refresh is clicked here. The wait ends only once the page has narrowed the list to .log
    // by itself.
    ASSERT_TRUE(PumpUntil([&] { return ListedNames(m_page->List()) == std::vector<std::wstring>{L".log"}; }));
}

TEST_F(ManagePageTest, ChangeThroughTheDialogEndsInTheRegistryTheHistoryAndTheRow) {
    ShowLoadedPage();
    POINT link{};
    // The point of the "Change" link in the .txt row's open action.
    ASSERT_TRUE(RowPoint(m_page->List(), L".txt", L"open", CManageList::kLinkColumn, link));
    std::vector<std::wstring> candidates;
    // The first callback runs on this thread. The second is handed that thread's id, so it can
    // find and answer the dialog the click opens.
    const bool changed = RunWithDriver<bool>(
        [&] {
            Click(ListWindow(), link);
            // The row is updated after the dialog closes. The wait lasts until the list is no
            // longer busy and the row names the new program.
            return PumpUntil([&] {
                CManageListItem* row = m_page->List().FindRow(L".txt", L"open");
                return !m_page->List().m_bBusy && row && row->ProgramName() == L"editor.exe";
            });
        },
        [&](DWORD ui) {
            HWND dialog = WaitForThreadWindow(ui, L"Change Association");
            ASSERT_NE(dialog, nullptr);
            HWND list = FindChild(dialog, IDC_CHANGE_LIST);
            EXPECT_EQ(GetText(FindChild(dialog, IDC_CHANGE_EXTENSION)), L".txt");
            // The candidates are read before one is chosen, for the order checks below.
            candidates = ListViewTexts(list);
            SaveScreenshot(dialog, ShotName(L"change-program-dialog"));
            ASSERT_TRUE(ClickCandidate(list, L"editor.exe"));
            ClickButton(FindChild(dialog, IDOK));
        });
    ASSERT_TRUE(changed);
    // The present program first, then the Open With type's program, each once.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], L"viewer.exe");
    EXPECT_EQ(candidates[1], L"editor.exe");
    EXPECT_EQ(std::count(candidates.begin(), candidates.end(), L"editor.exe"), 1);

    // The new program is written to a class of the program's own, which UserChoice for .txt then
    // names. The case of the stored name is not compared.
    const std::wstring own = L"Kavendor.txt.Filetype";
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), own + L"\\shell\\open\\command", L""), EditorCommand());
    EXPECT_EQ(win::ToLower(w.UserChoiceValue(L".txt")), win::ToLower(own));
    // The class .txt used before keeps its command.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L"txtfile\\shell\\open\\command", L""), w.SoundCommand());
    const auto history = w.History();
    // The change leaves exactly one history line and one backup file.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find(L"Action changed:  Kavendor changed the 'open' action for extension .txt"),
              std::wstring::npos);
    EXPECT_EQ(w.BackupFiles().size(), 1u);
}

TEST_F(ManagePageTest, FindNewApplicationDuringAScanCycleAsksThenScansTheExtension) {
    ShowLoadedPage();
    // Makes the host report a running scan cycle, which the dialog's Find New asks about.
    m_host.m_bScanCycleActive = true;
    POINT link{};
    ASSERT_TRUE(RowPoint(m_page->List(), L".png", L"open", CManageList::kLinkColumn, link));
    std::wstring question;
    RunWithDriver<bool>(
        [&] {
            Click(ListWindow(), link);
            return PumpUntil([&] { return !m_host.m_scans.empty() && !m_page->List().m_bBusy; });
        },
        [&](DWORD ui) {
            HWND dialog = WaitForThreadWindow(ui, L"Change Association");
            ASSERT_NE(dialog, nullptr);
            // Posted, because handling the click opens a modal question that would hold a sent
            // click until it closes.
            PostClick(FindChild(dialog, IDC_CHANGE_FIND_NEW));
            HWND box = WaitForThreadWindow(ui, L"Kavendor");
            ASSERT_NE(box, nullptr);
            question = GetText(FindChild(box, XMB_IDMESSAGE));
            ClickButton(FindChild(box, IDYES));
        });
    EXPECT_NE(question.find(L"start a new scan?"), std::wstring::npos);
    // Answering Yes cancels the running cycle once and asks for a scan of the row's extension
    // alone. No association is changed, so history stays empty.
    EXPECT_EQ(m_host.m_nCancels, 1);
    EXPECT_EQ(m_host.m_scans, std::vector<std::wstring>{L".png"});
    EXPECT_TRUE(w.History().empty());
}

TEST_F(ManagePageTest, BadProgramChoicesAreRefusedWithAMessageAndNothingWritten) {
    const std::wstring notes = w.Folder() + L"\\programs\\notes.txt";
    WriteFileAt(notes, "just text");
    const std::wstring fakeExe = w.Folder() + L"\\programs\\fake.exe";
    WriteFileAt(fakeExe, "not a program");
    const std::wstring deadLink = w.Folder() + L"\\dead.lnk";
    // A shortcut whose target does not exist. The next shortcut points to the editor written in
    // SetUp.
    ASSERT_TRUE(WriteShortcut(deadLink, L"C:\\kv-nowhere\\gone\\tool.exe"));
    const std::wstring goodLink = w.Folder() + L"\\editor.lnk";
    ASSERT_TRUE(WriteShortcut(goodLink, m_strEditor));
    std::wstring longPath = w.Folder() + L"\\programs\\";
    while (longPath.size() < 270) longPath += L"long-folder-name\\";
    longPath += L"tool.exe";
    struct Case {
        std::wstring chosen;
        std::wstring message;  // a part of the message the user gets
    } cases[] = {
        {deadLink, L"which does not exist"},
        {notes, L"is not a program"},
        {fakeExe, L"is not a program"},
        {L"C:\\Program Files\\a\"b.exe", L"quotation marks"},
        {longPath, L"longer than 260 characters"},
    };
    // The five bad choices are queued in the order of `cases`, then the good shortcut. The message
    // checks below pair messages[i] with cases[i] on that order.
    for (const Case& c : cases) m_chosenFiles.push_back(c.chosen);
    m_chosenFiles.push_back(goodLink);

    ShowLoadedPage();
    // Snapshots of both hives, taken after loading, so the end of the test can show nothing at all
    // was written.
    const RegistryImage classesBefore = ImageOf(w.Classes());
    const RegistryImage userBefore = ImageOf(w.User());
    POINT link{};
    ASSERT_TRUE(RowPoint(m_page->List(), L".txt", L"open", CManageList::kLinkColumn, link));
    std::vector<std::wstring> messages;
    std::vector<std::wstring> finalTexts;
    int finalSelection = -1;
    RunWithDriver<bool>(
        [&] {
            Click(ListWindow(), link);
            return PumpUntil([&] { return !m_page->List().m_bBusy; });
        },
        [&](DWORD ui) {
            HWND dialog = WaitForThreadWindow(ui, L"Change Association");
            ASSERT_NE(dialog, nullptr);
            HWND list = FindChild(dialog, IDC_CHANGE_LIST);
            // The candidate count before any Browse. Each refusal must leave it unchanged.
            const size_t before = ListViewTexts(list).size();
            for (size_t i = 0; i < std::size(cases); ++i) {
                // Posted, because the refusal box is modal.
                PostClick(FindChild(dialog, IDC_CHANGE_BROWSE));
                HWND box = WaitForThreadWindow(ui, L"Kavendor");
                ASSERT_NE(box, nullptr) << i;
                messages.push_back(GetText(FindChild(box, XMB_IDMESSAGE)));
                ClickButton(FindChild(box, IDOK));
                // The box must be gone before the next Browse. Otherwise the next wait could find
                // this same box again.
                ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box); }));
                EXPECT_EQ(ListViewTexts(list).size(), before) << i;
            }
            // A shortcut to a program already listed selects it instead of adding it again.
            ClickButton(FindChild(dialog, IDC_CHANGE_BROWSE));
            finalTexts = ListViewTexts(list);
            finalSelection = SelectedIndex(list);
            // Cancel closes the dialog without writing anything.
            ClickButton(FindChild(dialog, IDCANCEL));
        });
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_NE(messages[i].find(cases[i].message), std::wstring::npos) << messages[i];
    ASSERT_GE(finalSelection, 0);
    EXPECT_EQ(finalTexts[static_cast<size_t>(finalSelection)], L"editor.exe");
    EXPECT_EQ(std::count(finalTexts.begin(), finalTexts.end(), L"editor.exe"), 1);
    // Neither hive differs from its snapshot, and no history line or backup file was made.
    EXPECT_EQ(ImageOf(w.Classes()), classesBefore);
    EXPECT_EQ(ImageOf(w.User()), userBefore);
    EXPECT_TRUE(w.History().empty());
    EXPECT_TRUE(w.BackupFiles().empty());
}

// A write the registry refuses is told to the user, with the undo file that holds what was there.
TEST_F(ManagePageTest, RefusedWriteIsSaidAndNoHistoryLineIsWritten) {
    // The UserChoice key of .txt is held so that Windows refuses the write the change needs.
    CRemovalDeniedKey locked(w.User(), std::wstring(kFileExts) + L"\\.txt\\UserChoice");
    ASSERT_TRUE(locked.IsLocked());
    ShowLoadedPage();
    POINT link{};
    ASSERT_TRUE(RowPoint(m_page->List(), L".txt", L"open", CManageList::kLinkColumn, link));
    std::wstring message;
    RunWithDriver<bool>(
        [&] {
            Click(ListWindow(), link);
            // The wait also needs the message, because the box appears after the dialog closes.
            // The list is not busy only once that box has been answered.
            return PumpUntil([&] { return !message.empty() && !m_page->List().m_bBusy; });
        },
        [&](DWORD ui) {
            HWND dialog = WaitForThreadWindow(ui, L"Change Association");
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(ClickCandidate(FindChild(dialog, IDC_CHANGE_LIST), L"editor.exe"));
            // OK is posted, because the write's failure opens a modal box before the click's
            // handling returns.
            PostClick(FindChild(dialog, IDOK));
            HWND box = WaitForThreadWindow(ui, L"Kavendor");
            ASSERT_NE(box, nullptr);
            message = GetText(FindChild(box, XMB_IDMESSAGE));
            ClickButton(FindChild(box, IDOK));
        });
    EXPECT_NE(message.find(L"could not be changed: Windows refused a registry write"), std::wstring::npos) << message;
    const auto backups = w.BackupFiles();
    // The backup is still made before the refused write, and the message names its path.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(message.find(backups[0]), std::wstring::npos) << message;
    EXPECT_TRUE(w.History().empty());
    CManageListItem* row = m_page->List().FindRow(L".txt", L"open");
    ASSERT_NE(row, nullptr);
    // The row keeps its earlier program.
    EXPECT_EQ(row->ProgramName(), L"viewer.exe");
}

TEST_F(ManagePageTest, OkWithoutASelectionAsksForOne) {
    ShowLoadedPage();
    POINT link{};
    // The print action's row, whose dialog is cleared of any selection below.
    ASSERT_TRUE(RowPoint(m_page->List(), L".txt", L"print", CManageList::kLinkColumn, link));
    std::wstring message;
    RunWithDriver<bool>(
        [&] {
            Click(ListWindow(), link);
            return PumpUntil([&] { return !m_page->List().m_bBusy; });
        },
        [&](DWORD ui) {
            HWND dialog = WaitForThreadWindow(ui, L"Change Association");
            ASSERT_NE(dialog, nullptr);
            HWND list = FindChild(dialog, IDC_CHANGE_LIST);
            LVITEMW none{};
            none.stateMask = LVIS_SELECTED;
            ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
            PostClick(FindChild(dialog, IDOK));
            HWND box = WaitForThreadWindow(ui, L"Kavendor");
            ASSERT_NE(box, nullptr);
            message = GetText(FindChild(box, XMB_IDMESSAGE));
            ClickButton(FindChild(box, IDOK));
            ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box); }));
            // The dialog stays open after the box, so the user can still choose. Cancel then
            // closes it.
            EXPECT_TRUE(::IsWindow(dialog));
            ClickButton(FindChild(dialog, IDCANCEL));
        });
    EXPECT_EQ(message, L"Please select an item.");
    EXPECT_TRUE(w.History().empty());
}

TEST_F(ManagePageTest, ReloadRequestsFromAnotherThreadReachThePage) {
    ShowLoadedPage();
    // .md is written to the registry only after the load, so the reload requested below is what
    // must bring it in.
    EXPECT_EQ(m_page->List().FindRow(L".md", L"open"), nullptr);
    RegistrySandbox::SetString(w.Classes(), L".md", L"", L"txtfile");
    // The request is made on another thread and finished before this thread pumps. The reload
    // happens only while the page's thread handles messages.
    std::thread other([&] { m_page->RequestReload(); });
    other.join();
    ASSERT_TRUE(PumpUntil([&] { return m_page->List().FindRow(L".md", L"open") != nullptr; }));
    // Hidden, the page only notes it and reloads when shown again.
    ::ShowWindow(m_page->m_hWnd, SW_HIDE);
    ::RegDeleteTreeW(w.Classes(), L".md");
    std::thread again([&] { m_page->RequestReload(); });
    again.join();
    PumpPending();
    // The hidden page has not reloaded, so the deleted .md is still listed.
    EXPECT_NE(m_page->List().FindRow(L".md", L"open"), nullptr);
    m_host.ShowPage(m_page->m_hWnd);
    // Showing the page again starts the reload it noted, which drops .md.
    m_page->OnPageShown();
    ASSERT_TRUE(PumpUntil([&] { return !m_page->IsLoading() && m_page->List().FindRow(L".md", L"open") == nullptr; }));
}

TEST_F(ManagePageTest, AChangeOfOneExtensionRereadsOnlyThatExtension) {
    ShowLoadedPage();
    const IFileExtension* txt = m_page->List().FindRow(L".txt", L"open")->Extension();
    // The record count of the last full load, to show below that no new full load ran.
    const size_t loads = m_page->LastLoadRecords();
    RegistrySandbox::SetString(w.Classes(), L".md", L"", L"txtfile");
    ::RegDeleteTreeW(w.Classes(), L".log");
    // As the Monitor page's revert reports it: from the engine, for named extensions.
    std::thread other([&] {
        // The upper-case ".MD" still finds the .md written in lower case, as the listed set below
        // shows.
        m_host.OnExtensionAssociationChanged(L".MD");
        m_host.OnExtensionAssociationChanged(L".log");
    });
    other.join();
    // One reread per reported extension. No full load runs and no reload is pending.
    ASSERT_TRUE(PumpUntil([&] { return m_page->SingleRereads() == 2; }));
    EXPECT_FALSE(m_page->IsLoading());
    EXPECT_FALSE(m_page->HasTimer(CManagePage::kReloadTimer));
    const std::vector<std::wstring> listed = ListedNames(m_page->List());
    EXPECT_EQ(std::set<std::wstring>(listed.begin(), listed.end()), (std::set<std::wstring>{L".md", L".txt", L".png"}));
    // The other records are the ones read before, not a new load.
    EXPECT_EQ(m_page->List().FindRow(L".txt", L"open")->Extension(), txt);
    EXPECT_EQ(m_page->LastLoadRecords(), loads);
}

// The message that brings the worker's load back carries nothing the page reads: sent by another
// thread (as another process could) with made-up parameters, it neither ends a load nor changes
// the list.
TEST_F(ManagePageTest, ARunQueueMessageFromElsewhereChangesNothing) {
    ShowLoadedPage();
    const IFileExtension* txt = m_page->List().FindRow(L".txt", L"open")->Extension();
    // A buffer of a known byte. It is unchanged at the end only if nothing was written through the
    // forged pointer.
    std::vector<unsigned char> forged(4096, 0xCD);
    // Forged values: zero, one, a pointer into the buffer, and an arbitrary number. Each is used
    // as both parameters, once sent and once posted.
    const LPARAM garbage[] = {0, 1, reinterpret_cast<LPARAM>(forged.data()), static_cast<LPARAM>(0xDEADBEEF)};
    const HWND page = m_page->m_hWnd;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (LPARAM value : garbage) {
            ::SendMessageW(page, WM_FW_RUN_TASKS, static_cast<WPARAM>(value), value);
            ::PostMessageW(page, WM_FW_RUN_TASKS, static_cast<WPARAM>(value), value);
        }
        sent = true;
    });
    // The sent messages are handled while this thread pumps.
    const bool allSent = PumpUntil([&] { return sent.load(); });
    sender.join();
    PumpPending();
    ASSERT_TRUE(allSent);
    EXPECT_FALSE(m_page->IsLoading());
    // The three extensions of the first load remain. The .txt record is still the one read then.
    EXPECT_EQ(m_page->LoadedCount(), 3u);
    ASSERT_NE(m_page->List().FindRow(L".txt", L"open"), nullptr);
    EXPECT_EQ(m_page->List().FindRow(L".txt", L"open")->Extension(), txt);
    EXPECT_TRUE(std::all_of(forged.begin(), forged.end(), [](unsigned char b) { return b == 0xCD; }));

    // Forged messages all through a real load do not stand in for the worker's.
    RegistrySandbox::SetString(w.Classes(), L".md", L"", L"txtfile");
    std::atomic<bool> stop{false};
    // Posts a forged message with the buffer's address about once every millisecond until the real
    // load below has ended.
    std::thread during([&] {
        while (!stop) {
            ::PostMessageW(page, WM_FW_RUN_TASKS, 0, reinterpret_cast<LPARAM>(forged.data()));
            ::Sleep(1);
        }
    });
    m_page->RequestReload();
    const bool loaded =
        PumpUntil([&] { return !m_page->IsLoading() && m_page->List().FindRow(L".md", L"open") != nullptr; });
    stop = true;
    during.join();
    PumpPending();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(m_page->IsLoading());
    // The real load still ends with all four extensions, .md included.
    EXPECT_EQ(m_page->LoadedCount(), 4u);
    EXPECT_NE(m_page->List().FindRow(L".md", L"open"), nullptr);
}

// The load only reads: changes another program makes while the list is read are recorded by the
// monitor as they happen, one change list each, not taken for the program's own.
TEST_F(ManagePageTest, OutsideChangesWhileTheListLoadsAreEachRecordedByTheMonitor) {
    const HKEY c = w.Classes();
    RegistrySandbox::SetString(c, L"otherfile\\shell\\open\\command", L"", EditorCommand());
    // Three hundred more extensions make the load last long enough for the writes below to land
    // while it runs.
    for (int i = 0; i < 300; ++i) w.ClassesDefault(L".kvload" + std::to_wstring(i), L"txtfile");
    const std::vector<std::wstring> written = {L".txt", L".log", L".png"};
    // The class each written extension had before, expected first in its change list.
    const std::vector<std::wstring> before = {L"txtfile", L"txtfile", L"pngfile"};

    m_engine = std::make_unique<CKVScanEngine>(&m_host, w.Env());
    g_pScanEngine = m_engine.get();
    auto monitor = std::make_unique<CExtensionMonitor>(w.Registry().Roots(), w.Env().m_platform);
    CExtensionMonitor* watching = monitor.get();
    // The monitor is enabled and the engine reports changes. The monitor must be running once
    // attached.
    watching->SetEnabled(1);
    m_engine->m_bReportChanges = 1;
    m_engine->AttachMonitor(std::move(monitor));
    ASSERT_EQ(watching->IsRunning(), 1);
    m_page = std::make_unique<CManagePage>();
    ASSERT_TRUE(m_page->CreatePage(m_host.HostWindow(), &m_host));
    m_host.m_pManagePage = m_page.get();
    m_host.ShowPage(m_page->m_hWnd);
    m_page->OnPageShown();

    // One message at a time until the load has started, so that its end is not handled yet.
    const ULONGLONG deadline = ::GetTickCount64() + 20000;
    // One message at a time, and only until the reload timer is gone. At that point the load has
    // started, but nothing has yet handled its end.
    while (m_page->HasTimer(CManagePage::kReloadTimer) && ::GetTickCount64() < deadline) {
        MSG msg;
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    ASSERT_FALSE(m_page->HasTimer(CManagePage::kReloadTimer));
    ASSERT_TRUE(m_page->IsLoading());
    // Writes from outside while the load is still running.
    for (const std::wstring& extension : written) w.ClassesDefault(extension, L"otherfile");
    ASSERT_TRUE(m_page->IsLoading());

    auto changeList = [&](const std::wstring& extension) {
        std::vector<std::wstring> ids;
        auto found = watching->GetChanges()->find(extension);
        if (found != watching->GetChanges()->end())
            for (const IFileTypeInfo* type : found->second) ids.push_back(type ? type->GetProgID() : L"<null>");
        return ids;
    };
    // The load has ended and the monitor is no longer suspended.
    ASSERT_TRUE(PumpUntil([&] { return !m_page->IsLoading() && watching->GetSuspendCount() == 0; }));
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(written.begin(), written.end(), [&](const std::wstring& e) { return !changeList(e).empty(); });
    }));
    PumpPending();
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(changeList(written[i]), (std::vector<std::wstring>{before[i], L"otherfile"})) << written[i];
    // Only the three written extensions have change lists. The load's own reading of the others
    // recorded nothing.
    EXPECT_EQ(watching->GetChanges()->size(), written.size());
    EXPECT_GE(m_host.m_nExtensionsChanged, 1);
}

TEST_F(ManagePageTest, APageClosedWhileItsListIsReadIsNotWrittenToAfterwards) {
    // Two hundred extensions so that the worker is still reading when the page is closed.
    for (int i = 0; i < 200; ++i) RegistrySandbox::SetString(w.Classes(), L".kvmany" + std::to_wstring(i), L"", L"txtfile");
    m_page = std::make_unique<CManagePage>();
    ASSERT_TRUE(m_page->CreatePage(m_host.HostWindow(), &m_host));
    m_host.m_pManagePage = m_page.get();
    m_host.ShowPage(m_page->m_hWnd);
    m_page->OnPageShown();
    // The load has started on its worker when the timer has fired.
    ASSERT_TRUE(PumpUntil([&] { return !m_page->HasTimer(CManagePage::kReloadTimer); }));
    ASSERT_TRUE(m_page->IsLoading());
    // The host's pointer is cleared before the page is destroyed, so the host cannot reach a freed
    // page.
    m_host.m_pManagePage = nullptr;
    ::DestroyWindow(m_page->m_hWnd);
    m_page.reset();
    // Whatever the worker posted went with the window: nothing arrives for the page that is gone.
    PumpPending();
    MSG msg;
    // Checks for any message in the range from WM_APP through 0xBFFF, for any window of this
    // thread, left in the queue after the page is gone.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_APP, 0xBFFF, PM_NOREMOVE));
}

}  // namespace
}  // namespace kvtest
