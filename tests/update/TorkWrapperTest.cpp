/*
 * Tests the wrapper that loads the update library and forwards calls to its exports, using a test
 * environment whose call log records which exports were reached and with what arguments. Each
 * forward must return -1 when the module or the export is absent. Instance calls must pass the
 * stored instance, and TKDelete runs on Unload and on a repeated Load, even with instance 0. The
 * free helpers RunUpdatesWithLibraryWindow and ShowUpdateOptions call with instance 0. The last
 * tests pin the library search: bare names resolve beside the program, while relative paths and
 * the current folder are never used.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <thread>

#include "tests/update/TorkTestSupport.h"
#include "update/TorkWrapper.h"
#include "win/Paths.h"
#include "win/Platform.h"
#include "win/Strings.h"

using torktest::CLibraryEnvironment;

namespace {

using Lines = std::vector<std::wstring>;

// Clicks a button of this thread's top-level window with the given title once it shows.
std::thread ClickWhenShown(const wchar_t* title, int buttonId) {
    // Captured in the calling thread, so the search targets windows of the thread that will show
    // the dialog.
    DWORD threadId = ::GetCurrentThreadId();
    std::wstring wanted = title;
    // The title is captured by value. The thread polls every 20 ms for up to 60 seconds and clicks
    // at most once.
    return std::thread([=] {
        ULONGLONG start = ::GetTickCount64();
        while (::GetTickCount64() - start < 60000) {
            HWND window = torktest::FindThreadWindow(threadId, wanted);
            if (window) {
                ::SendMessageW(::GetDlgItem(window, buttonId), BM_CLICK, 0, 0);
                return;
            }
            ::Sleep(20);
        }
    });
}

TEST(TorkWrapper, MissingLibraryForwardsNothing) {
    CLibraryEnvironment environment(L"noupdates;delay=0");
    // Three unloadable paths: a missing folder, an empty string and an unknown bare name.
    for (const std::wstring& path : {std::wstring(L"C:\\no such folder\\Tork3.dll"), std::wstring(L""),
                                     std::wstring(L"NoSuchTork3.dll")}) {
        CTorkWrapper library;
        EXPECT_FALSE(library.Load(path));
        EXPECT_FALSE(library.IsLoaded());
        // A zeroed record suffices because no call may reach the library.
        TKCallbackRecord record{};
        EXPECT_EQ(library.TKCreate(), -1);
        EXPECT_EQ(library.TKDoAllUpdates(&record), -1);
        EXPECT_EQ(library.TKDoAllUpdatesWithUI(), -1);
        EXPECT_EQ(library.TKDoAllUpdatesWithUIEx(1), -1);
        EXPECT_EQ(library.TKShowUpdatesSettingsDialog(nullptr), -1);
        EXPECT_EQ(library.DoAllUpdatesWithLibraryWindow(), -1);
        library.Unload();
        EXPECT_EQ(library.Instance(), nullptr);
    }
    EXPECT_FALSE(RunUpdatesWithLibraryWindow(L"C:\\no such folder\\Tork3.dll"));
    EXPECT_FALSE(ShowUpdateOptions(L"C:\\no such folder\\Tork3.dll", nullptr));
    // The free helpers reach no export either when the path is bad.
    EXPECT_EQ(environment.CallLog(), Lines{});
}

// Calls each export once in a fixed order and compares the log. Instance calls log the word
// instance, and the settings dialog logs its parent handle.
TEST(TorkWrapper, EveryExportIsResolvedAndForwarded) {
    CLibraryEnvironment environment(L"noupdates;close;delay=0");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    ASSERT_EQ(library.TKCreate(), 0);
    EXPECT_NE(library.Instance(), nullptr);

    EXPECT_EQ(library.TKDoAllUpdatesWithUIEx(0), 0);  // a run without the library's window

    // A hidden popup supplies a real handle to pass as the dialog's parent, so the logged value
    // can be checked.
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // Started before the blocking dialog call so that it can cancel it.
    std::thread cancel = ClickWhenShown(L"Velmora Update Settings", IDCANCEL);
    EXPECT_EQ(library.TKShowUpdatesSettingsDialog(parent), IDCANCEL);
    cancel.join();

    // The scenario closes the library's window when the run ends.
    EXPECT_EQ(library.TKDoAllUpdatesWithUI(), 0);

    torktest::CCallbackRecorder recorder;
    TKCallbackRecord record = recorder.Record();
    EXPECT_EQ(library.TKDoAllUpdates(&record), 0);
    EXPECT_TRUE(recorder.WaitUntilStopped());
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Instance(), nullptr);
    ::DestroyWindow(parent);

    // Formats the handle as lowercase hex without a prefix, so a handle of 0x1a2b becomes 1a2b,
    // the form expected in the log.
    std::wstring parentText = win::Format(L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)));
    EXPECT_EQ(environment.CallLog(), (Lines{L"TKCreate", L"TKDoAllUpdatesWithUIEx instance 0",
                                            L"TKShowUpdatesSettingsDialog instance " + parentText,
                                            L"TKDoAllUpdatesWithUI instance", L"TKDoAllUpdates instance",
                                            L"TKDelete instance"}));
    // After unloading nothing is forwarded.
    EXPECT_EQ(library.TKDoAllUpdatesWithUI(), -1);
}

// The helpers pass instance 0: UIEx is called with argument 1 and the settings dialog with no
// parent, and each is followed by TKDelete 0.
TEST(TorkWrapper, MainProgramUseCallsWithoutAnInstance) {
    CLibraryEnvironment environment(L"noupdates;close;delay=0");
    EXPECT_TRUE(RunUpdatesWithLibraryWindow(torktest::FullLibrary()));
    std::thread cancel = ClickWhenShown(L"Velmora Update Settings", IDCANCEL);
    EXPECT_TRUE(ShowUpdateOptions(torktest::FullLibrary(), nullptr));
    cancel.join();
    EXPECT_EQ(environment.CallLog(), (Lines{L"TKDoAllUpdatesWithUIEx 0 1", L"TKDelete 0",
                                            L"TKShowUpdatesSettingsDialog 0 0", L"TKDelete 0"}));
}

// The partial library loads, but these exports return -1 and leave no log entry, and Unload logs
// no TKDelete.
TEST(TorkWrapper, MissingExportsReturnMinusOneWithoutCalling) {
    CLibraryEnvironment environment(L"noupdates;close;delay=0");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::PartialLibrary()));
    EXPECT_TRUE(library.IsLoaded());
    ASSERT_EQ(library.TKCreate(), 0);
    EXPECT_EQ(library.TKDoAllUpdatesWithUIEx(1), -1);
    EXPECT_EQ(library.TKShowUpdatesSettingsDialog(nullptr), -1);
    // Without the extended export the plain one runs the update.
    EXPECT_EQ(library.DoAllUpdatesWithLibraryWindow(), 0);
    // No TKDelete to call: unloading only frees the module.
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(environment.CallLog(), (Lines{L"TKCreate", L"TKDoAllUpdatesWithUI instance"}));
}

// A second Load first deletes the live instance. The failing third Load still calls TKDelete with
// instance 0 on the module it unloads, so the log holds two deletes.
TEST(TorkWrapper, LoadingAgainUnloadsFirst) {
    CLibraryEnvironment environment(L"noupdates;delay=0");
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    ASSERT_EQ(library.TKCreate(), 0);
    ASSERT_TRUE(library.Load(torktest::FullLibrary()));
    // The reloaded module starts with no instance.
    EXPECT_EQ(library.Instance(), nullptr);
    EXPECT_FALSE(library.Load(L"C:\\no such folder\\Tork3.dll"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(environment.CallLog(), (Lines{L"TKCreate", L"TKDelete instance", L"TKDelete 0"}));
}

TEST(TorkWrapper, BareNameMeansBesideTheProgram) {
    CLibraryEnvironment environment(L"noupdates;delay=0");
    // The test program's folder holds the partial variant.
    CTorkWrapper library;
    ASSERT_TRUE(library.Load(L"Tork3_partial.dll"));
    EXPECT_EQ(library.TKCreate(), 0);
    library.Unload();

    // A library in the current folder is not picked up by its bare name.
    kvtest::TempFolder folder;
    // The copy gets a name that exists nowhere else, so only a search of the current folder could
    // find it.
    ASSERT_TRUE(::CopyFileW(torktest::FullLibrary().c_str(), folder.File(L"PlantedTork3.dll").c_str(), FALSE));
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.Path().c_str()));
    bool loaded = library.Load(L"PlantedTork3.dll");
    library.Unload();
    ::SetCurrentDirectoryW(previous);
    EXPECT_FALSE(loaded);
    // Only the first load reached TKCreate; the planted copy was never called.
    EXPECT_EQ(environment.CallLog(), (Lines{L"TKCreate"}));
}

TEST(TorkWrapper, CommonLibraryPathIsUnderCommonProgramFiles) {
    std::wstring path = CTorkWrapper::CommonLibraryPath();
    std::wstring common = win::ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    ASSERT_FALSE(common.empty());
    // Compared without regard to case against the shell's common program files folder plus the
    // fixed subpath.
    EXPECT_TRUE(win::EqualsNoCase(path, common + L"\\Velmora\\Tork3\\Tork3.dll")) << win::WideToUtf8(path);
    EXPECT_TRUE(win::DirectoryExists(common));
}

}  // namespace

namespace {

// Runs with the given folder as the current one, and puts the old one back.
class CCurrentFolder {
public:
    // Saves the current folder and switches to the given one; the destructor switches back.
    explicit CCurrentFolder(const std::wstring& folder) {
        wchar_t old[MAX_PATH * 2] = {};
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 2, old);
        // The old folder is kept only if it fit the buffer. A result of 0 means failure, and a
        // result of 520 or more means the buffer was too small; in both cases nothing is restored
        // later.
        if (length > 0 && length < MAX_PATH * 2) m_strOld.assign(old, length);
        // Recorded so that tests can assert the switch happened before relying on it.
        m_bChanged = ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
    }
    ~CCurrentFolder() {
        // Restores whenever the old folder was captured, whatever m_bChanged says.
        if (!m_strOld.empty()) ::SetCurrentDirectoryW(m_strOld.c_str());
    }
    bool Changed() const { return m_bChanged; }

private:
    std::wstring m_strOld;
    bool m_bChanged = false;
};

}  // namespace

// Three relative names that exist under the current folder must all fail to load, while a bare
// name beside the program and a full path still succeed.
TEST(TorkWrapper, ARelativeLibraryPathIsTakenFromTheProgramsFolderNeverTheCurrentOne) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(::CreateDirectoryW(folder.File(L"sub").c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(torktest::FullLibrary().c_str(), folder.File(L"sub\\Tork3.dll").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(torktest::FullLibrary().c_str(), folder.File(L"KvPlantedTork.dll").c_str(), FALSE));
    CCurrentFolder current(folder.Path());
    ASSERT_TRUE(current.Changed());
    for (const wchar_t* relative : {L"sub\\Tork3.dll", L".\\sub\\Tork3.dll", L"KvPlantedTork.dll"}) {
        CTorkWrapper library;
        EXPECT_FALSE(library.Load(relative)) << win::WideToUtf8(relative);
        EXPECT_FALSE(library.IsLoaded());
    }
    // The program's own library, named bare, is found beside the program.
    CTorkWrapper beside;
    EXPECT_TRUE(beside.Load(L"Tork3_partial.dll"));
    // A full path still loads.
    CTorkWrapper full;
    EXPECT_TRUE(full.Load(folder.File(L"sub\\Tork3.dll")));
}

// Shows the process-wide effect of win::RestrictLibrarySearch. Before it, a bare name resolves in
// the current folder; afterwards, a different bare name there does not, while a system library and
// one beside the program still load.
TEST(LibrarySearch, AfterTheRestrictionALibraryInTheCurrentFolderIsNotFound) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(::CopyFileW(torktest::FullLibrary().c_str(), folder.File(L"KvPlantedBefore.dll").c_str(), FALSE));
    // Separate names keep the second load from being satisfied by the first module.
    ASSERT_TRUE(::CopyFileW(torktest::FullLibrary().c_str(), folder.File(L"KvPlantedAfter.dll").c_str(), FALSE));
    CCurrentFolder current(folder.Path());
    ASSERT_TRUE(current.Changed());
    // The system's default search looks in the current folder...
    HMODULE before = ::LoadLibraryW(L"KvPlantedBefore.dll");
    ASSERT_NE(before, nullptr);
    ::FreeLibrary(before);
    // ... the restricted one only in the system folder and the program's own.
    EXPECT_TRUE(win::RestrictLibrarySearch());
    HMODULE after = ::LoadLibraryW(L"KvPlantedAfter.dll");
    EXPECT_EQ(after, nullptr);
    if (after) ::FreeLibrary(after);
    HMODULE system = ::LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr);
    if (system) ::FreeLibrary(system);
    HMODULE own = ::LoadLibraryW(L"Tork3_partial.dll");
    EXPECT_NE(own, nullptr);
    if (own) ::FreeLibrary(own);
}
