// The installer and the uninstaller as a user or an administrator runs them, in the test folder's
// own Wine prefix: what a silent installation lays out and hands over, a reinstall over a running
// program and the user's data, an uninstall with the program running, the renamed installer's
// extension, a user's journey through the command-line modes and the main window's pages, and the
// installer's pages.
// Every test starts from a machine without Kavendor (the previous one's installation is removed
// by the uninstaller first).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/GdiPlus.h"
#include "store/CppSQLite3.h"
#include "store/DBManager.h"
#include "tests/support/MainWindowProbe.h"
#include "tests/support/Png.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "ui/res/RestoreDlg_rc.h"
#include "win/RegKey.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

const std::wstring kProgramFolder = L"C:\\Program Files\\Kavendor";
const std::wstring kProgram = kProgramFolder + L"\\Kavendor.exe";
const std::wstring kTorkFolder = L"C:\\Program Files\\Common Files\\Velmora\\Tork3";
const std::wstring kDataFolder = L"C:\\ProgramData\\Kavendor";
const std::wstring kTasksFolder = L"C:\\windows\\tasks";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavendor";
const wchar_t kSharedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const wchar_t kHandOverKey[] = L"Software\\Velmora\\Kavendor";
const wchar_t kSettingsKey[] = L"Software\\Velmora\\Kavendor";
const wchar_t kMainClass[] = L"Kavendor_F4874675-710C-4FD5-A6EE-D27C59E24ABC";
const wchar_t kRightClickCommand[] = L"*\\shell\\Scan with Kavendor...\\command";
const wchar_t* const kUnknownCommands[] = {L"Unknown\\shell\\openas\\command", L"Unknown\\shell\\opendlg\\command"};
// The shell's own command for a file of unknown type, as Windows has it.
const wchar_t kOpenAsCommand[] = L"%SystemRoot%\\system32\\rundll32.exe %SystemRoot%\\system32\\shell32.dll,OpenAs_RunDLL %1";
constexpr DWORD kProcessTimeoutMs = 120000;

std::wstring NativePath(const char* path) {
    std::wstring wide = win::Utf8ToWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}
std::wstring SetupFile() { return NativePath(KV_SETUP_EXE); }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file under a folder, as paths relative to it, sorted.
void CollectFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(folder + L"\\" + name, prefix + name + L"\\", files);
        else
            files.push_back(prefix + name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}
std::vector<std::wstring> FilesUnder(const std::wstring& folder) {
    std::vector<std::wstring> files;
    CollectFiles(folder, L"", files);
    std::sort(files.begin(), files.end());
    return files;
}

// The scheduler's jobs of the maker's products.
std::vector<std::wstring> MakerJobs() {
    std::vector<std::wstring> jobs;
    for (const auto& file : FilesUnder(kTasksFolder))
        if (file.rfind(L"Kavendor", 0) == 0 || file.rfind(L"Velmora", 0) == 0) jobs.push_back(file);
    return jobs;
}

bool KeyExists(HKEY root, const std::wstring& key) {
    win::RegKey opened;
    return opened.Open(root, key, KEY_READ) == ERROR_SUCCESS;
}
std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* type = nullptr) {
    win::RegKey opened;
    if (opened.Open(root, key, KEY_READ) != ERROR_SUCCESS) return L"<no key>";
    return opened.ReadString(name, type).value_or(L"<no value>");
}
std::optional<DWORD> RegDword(HKEY root, const std::wstring& key, const wchar_t* name) {
    win::RegKey opened;
    if (opened.Open(root, key, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
    return opened.ReadDword(name);
}

win::UniqueKernelHandle Start(const std::wstring& program, const std::wstring& arguments,
                              DWORD* threadId = nullptr) {
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return {};
    ::CloseHandle(pi.hThread);
    if (threadId) *threadId = pi.dwThreadId;
    return win::UniqueKernelHandle(pi.hProcess);
}
bool Ends(const win::UniqueKernelHandle& process, DWORD timeoutMs = kProcessTimeoutMs) {
    return process && ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}
// Runs to the end; the exit code, or -1 when it could not start or did not end in time.
long RunToEnd(const std::wstring& program, const std::wstring& arguments) {
    auto process = Start(program, arguments);
    if (!Ends(process)) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<long>(code);
}

HWND WaitForMainWindow() {
    HWND window = nullptr;
    kvtest::ui::WaitUntil([&] { return (window = ::FindWindowW(kMainClass, nullptr)) != nullptr; }, 30000);
    return window;
}

// A click whose command may open a modal window in the other process: made from a thread of its
// own, so that this one can answer what opens (the click's messages return once the window closes).
void ClickFromAside(HWND button) {
    std::thread([button] { kvtest::ui::ClickButton(button); }).detach();
}

// A navigation item of the main window, clicked in the middle (items laid out in 96-DPI units).
void ClickNavItem(HWND window, int item) {
    HDC screen = ::GetDC(nullptr);
    const double scale = ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    ::ReleaseDC(nullptr, screen);
    const POINT middle{static_cast<LONG>(70 * scale), static_cast<LONG>((59 + 12 + item * 56 + 25) * scale)};
    kvtest::ui::Click(window, middle);
}

struct ProgramWindowSearch {
    HWND mainWindow;
    const std::wstring* title;
    HWND found;
};
BOOL CALLBACK MatchProgramWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ProgramWindowSearch*>(param);
    if (hwnd == search->mainWindow || !::IsWindowVisible(hwnd)) return TRUE;
    if (kvtest::ui::GetText(hwnd) != *search->title) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// A visible top-level window of the program's window thread with that title, other than its main
// window (its dialogs and message boxes); null when none came in time.
HWND WaitForProgramWindow(HWND mainWindow, const std::wstring& title, DWORD timeoutMs = 60000) {
    const DWORD thread = ::GetWindowThreadProcessId(mainWindow, nullptr);
    ProgramWindowSearch search{mainWindow, &title, nullptr};
    kvtest::ui::WaitUntil(
        [&] {
            search.found = nullptr;
            ::EnumThreadWindows(thread, &MatchProgramWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

// Answers the program's next message box with a button; its text, or a note that none came.
std::wstring AnswerProgramBox(HWND mainWindow, int button) {
    HWND box = WaitForProgramWindow(mainWindow, L"Kavendor");
    if (!box) return L"<no message box>";
    const std::wstring text = kvtest::ui::GetText(kvtest::ui::FindChild(box, 1001));  // the message
    ClickFromAside(kvtest::ui::FindChild(box, button));
    kvtest::ui::WaitUntil([&] { return !::IsWindow(box); }, 30000);
    return text;
}

// The lines of a list box of another process.
std::vector<std::wstring> ListBoxLines(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring line(static_cast<size_t>(std::max<LRESULT>(::SendMessageW(list, LB_GETTEXTLEN, i, 0), 0)) + 1, L'\0');
        line.resize(static_cast<size_t>(
            std::max<LRESULT>(::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data())), 0)));
        lines.push_back(line);
    }
    return lines;
}

bool AnyLineHas(const std::vector<std::wstring>& lines, const std::wstring& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(part) != std::wstring::npos; });
}

class Installer : public testing::Test {
protected:
    void SetUp() override {
        // A machine without Kavendor: the previous test's installation goes the way a user's does.
        if (KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) Uninstall(L"/DELETEUNDO");
        kvtest::RemoveTree(kDataFolder);
        // The shell's commands for files of unknown type, which the program hooks and gives back.
        for (const wchar_t* key : kUnknownCommands) {
            win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, key);
            win::RegKey command;
            ASSERT_EQ(command.Create(HKEY_CLASSES_ROOT, key, KEY_ALL_ACCESS), ERROR_SUCCESS);
            command.WriteString(nullptr, kOpenAsCommand, REG_EXPAND_SZ);
        }
    }
    void TearDown() override {
        for (auto& process : m_programs)
            if (process && !Ends(process, 0)) {
                ::TerminateProcess(process.get(), 99);
                Ends(process, 10000);
            }
    }

    // A silent installation by the given installer file (by default the build's).
    void Install(const std::wstring& arguments = {}, const std::wstring& setup = SetupFile()) {
        ASSERT_EQ(RunToEnd(setup, L"/S" + (arguments.empty() ? L"" : L" " + arguments)), 0);
    }
    // A silent uninstallation, as Windows runs it (QuietUninstallString), waiting for its end: the
    // uninstaller runs from a copy outside the folder it removes, as it does by itself.
    void Uninstall(const std::wstring& arguments = {}) {
        const std::wstring quiet = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
        ASSERT_EQ(quiet, L"\"" + kProgramFolder + L"\\uninstall.exe\" /S");
        kvtest::TempFolder copyFolder;
        const std::wstring copy = copyFolder.File(L"uninstall.exe");
        ASSERT_TRUE(::CopyFileW((kProgramFolder + L"\\uninstall.exe").c_str(), copy.c_str(), FALSE));
        ASSERT_EQ(RunToEnd(copy, L"/S " + (arguments.empty() ? L"" : arguments + L" ") + L"_?=" + kProgramFolder), 0);
    }

    // Starts the installed program and waits until its window exists.
    HWND StartProgram(const std::wstring& arguments) {
        m_programs.push_back(Start(kProgram, arguments));
        EXPECT_TRUE(m_programs.back());
        HWND window = WaitForMainWindow();
        // The window's thread answers once its start-up is over.
        if (window) ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, nullptr);
        return window;
    }
    const win::UniqueKernelHandle& LastProgram() const { return m_programs.back(); }

    // Nothing of Kavendor is left but the undo files (given relative to the databases folder).
    void ExpectNothingLeftBut(const std::vector<std::wstring>& undoFiles) {
        EXPECT_FALSE(Exists(kProgramFolder));
        EXPECT_FALSE(Exists(kTorkFolder));
        EXPECT_FALSE(Exists(L"C:\\Program Files\\Common Files\\Velmora"));
        if (undoFiles.empty())
            EXPECT_FALSE(Exists(kDataFolder));
        else
            EXPECT_EQ(FilesUnder(kDataFolder), undoFiles);
        EXPECT_EQ(MakerJobs(), std::vector<std::wstring>{});
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Velmora"));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Velmora"));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"*\\shell\\Scan with Kavendor..."));
        win::RegKey shared;
        if (shared.Open(HKEY_LOCAL_MACHINE, kSharedKey, KEY_READ) == ERROR_SUCCESS) {
            for (const auto& name : shared.ValueNames()) {
                EXPECT_EQ(name.find(L"Velmora"), std::wstring::npos) << win::WideToUtf8(name);
            }
        }
        // The shell's own commands are back, with their type, and no saved copy is left beside them.
        for (const wchar_t* key : kUnknownCommands) {
            DWORD type = 0;
            EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key, nullptr, &type), kOpenAsCommand) << key;
            EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ)) << key;
            EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key, L"Kavendor.old"), L"<no value>") << key;
        }
    }

    std::vector<win::UniqueKernelHandle> m_programs;
};

TEST_F(Installer, SilentInstallLaysOutEveryFileAndValueAndSetsTheProgramUp) {
    Install();

    // The program folder, the shared update front-end's folder and the databases.
    const auto programFiles = FilesUnder(kProgramFolder);
    for (const wchar_t* file : {L"Kavendor.exe", L"Kavendor_noapp.exe", L"settings.xml", L"uninstall.exe",
                                L"Images\\Logo.png", L"Images\\StartScanButton.png", L"Images\\type_audio@2x.png"})
        EXPECT_NE(std::find(programFiles.begin(), programFiles.end(), file), programFiles.end()) << file;
    EXPECT_EQ(std::find(programFiles.begin(), programFiles.end(), L"Velmora_Update3.exe"), programFiles.end());
    const auto torkFiles = FilesUnder(kTorkFolder);
    for (const wchar_t* file : {L"Velmora_Update3.exe", L"Tork3.dll", L"Images\\Logo.png", L"Images\\close.png",
                                L"Images\\topbar_gradient.png"})
        EXPECT_NE(std::find(torkFiles.begin(), torkFiles.end(), file), torkFiles.end()) << file;
    EXPECT_EQ(FilesUnder(kDataFolder), (std::vector<std::wstring>{L"kv_db.db", L"kv_history.db", L"kv_ignore.db"}));
    {
        // The extension database is filled; the ignore list and the history are there and empty.
        CDBManager databases;
        ASSERT_EQ(databases.Open(kDataFolder), 1);
        std::wstring category;
        EXPECT_EQ(databases.GetTypeName(L".mp3", category), 1);
        EXPECT_EQ(category, L"audio file type");
        std::vector<std::wstring> history;
        EXPECT_EQ(databases.GetHistory(&history), 1);
        EXPECT_TRUE(history.empty());
    }

    // The hand-over values; install mode ran (installation time, shell hooks, jobs) and consumed
    // the installer's file name, which names no extension.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"SCHEDULED_SCAN"), L"1");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"STARTUP_LOGIN"), L"1");
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, kHandOverKey, L"Silent"), 1u);
    {
        win::RegKey handOver;
        ASSERT_EQ(handOver.Open(HKEY_LOCAL_MACHINE, kHandOverKey, KEY_READ), ERROR_SUCCESS);
        EXPECT_TRUE(handOver.ReadQword(L"InstallTime").has_value());
    }
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, L"SearchedExtension"), L"");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, L"InstallPath"), kProgram);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kRightClickCommand, nullptr), L"\"" + kProgram + L"\" \"%1\"");
    for (const wchar_t* key : kUnknownCommands) {
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key, nullptr), L"\"" + kProgramFolder + L"\\Kavendor_noapp.exe\" \"%1\"")
            << win::WideToUtf8(key);
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key, L"Kavendor.old"), kOpenAsCommand) << win::WideToUtf8(key);
    }
    // The weekly scan and the start-up job (install mode), the weekly update check (-AddTask).
    EXPECT_EQ(MakerJobs(), (std::vector<std::wstring>{L"Kavendor Default.job", L"Kavendor Startup.job",
                                                      L"Velmora Update Version3.job"}));

    // Add/Remove Programs, and one reference to each shared file.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"Kavendor");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion"), win::Utf8ToWide(KV_VERSION));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"Publisher"), L"Velmora");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon"), kProgram + L",0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), kProgramFolder);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString"),
              L"\"" + kProgramFolder + L"\\uninstall.exe\"");
    EXPECT_GT(RegDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize").value_or(0), 1000u);  // KB
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, kSharedKey, (kTorkFolder + L"\\Tork3.dll").c_str()), 1u);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, kSharedKey, (kTorkFolder + L"\\Velmora_Update3.exe").c_str()), 1u);

    // A silent administrator may decline both jobs: the choices are handed over as "0".
    Install(L"/SCHEDULED_SCAN=0 /STARTUP_LOGIN=0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"SCHEDULED_SCAN"), L"0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"STARTUP_LOGIN"), L"0");
}

TEST_F(Installer, ReinstallClosesTheRunningProgramAndKeepsTheIgnoreListAndHistory) {
    Install();
    {
        CppSQLite3DB ignore, history, extensions;
        ignore.Open(kDataFolder + L"\\kv_ignore.db");
        ignore.ExecuteStatement(L"insert into ignoreditems (extension, type) values ('.kvkeep', 'text file type')");
        history.Open(kDataFolder + L"\\kv_history.db");
        history.ExecuteStatement(L"insert into events (event) values ('2026-12-12 10:00, kept across reinstalls')");
        // The product's own database is replaced by the new one.
        extensions.Open(kDataFolder + L"\\kv_db.db");
        extensions.ExecuteStatement(L"delete from extension");
    }
    HWND window = StartProgram(L"-tray");
    ASSERT_NE(window, nullptr);

    Install();
    EXPECT_TRUE(Ends(LastProgram(), 1000)) << "the installer left the program running";
    EXPECT_EQ(::FindWindowW(kMainClass, nullptr), nullptr);

    CDBManager databases;
    ASSERT_EQ(databases.Open(kDataFolder), 1);
    EXPECT_EQ(databases.IsIgnored(L".kvkeep"), 1);
    std::vector<std::wstring> history;
    EXPECT_EQ(databases.GetHistory(&history), 1);
    EXPECT_EQ(history, std::vector<std::wstring>{L"2026-12-12 10:00, kept across reinstalls"});
    std::wstring category;
    EXPECT_EQ(databases.GetTypeName(L".mp3", category), 1);
    // The shared files are still counted once for this product.
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, kSharedKey, (kTorkFolder + L"\\Tork3.dll").c_str()), 1u);
}

TEST_F(Installer, UninstallClosesTheRunningProgramAndLeavesNothingButTheUndoFiles) {
    Install();
    // An undo file as a repair leaves it.
    const std::wstring undo = L"Backups\\2026-12-12 101500.000 repair.reg";
    kvtest::TempFolder scratch;
    // (Setup made the undo folder.)
    ASSERT_NE(::GetFileAttributesW((kDataFolder + L"\\Backups").c_str()), INVALID_FILE_ATTRIBUTES);
    {
        win::UniqueFileHandle file(::CreateFileW((kDataFolder + L"\\" + undo).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
    }
    HWND window = StartProgram(L"");
    ASSERT_NE(window, nullptr);
    // The window is created a moment before the program shows it.
    EXPECT_TRUE(kvtest::ui::WaitUntil([&] { return ::IsWindowVisible(window) != FALSE; }, 30000));

    Uninstall();
    EXPECT_TRUE(Ends(LastProgram(), 1000)) << "the uninstaller left the program running";
    ExpectNothingLeftBut({undo});
}

TEST_F(Installer, SetupMakesTheUndoFolderAndRemovingUndoFilesTakesOnlyThoseDirectlyInIt) {
    Install();
    const std::wstring backups = kDataFolder + L"\\Backups";
    EXPECT_NE(::GetFileAttributesW(backups.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(::GetFileAttributesW(backups.c_str()), INVALID_FILE_ATTRIBUTES);
    for (const wchar_t* name : {L"2026-12-12 101500.000 repair.reg", L"2026-12-12 101600.000 change.reg",
                                L"notes.txt", L"deeper\\2026-12-12 101700.000 repair.reg"}) {
        const std::wstring path = backups + L"\\" + name;
        ::CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        win::UniqueFileHandle file(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << win::WideToUtf8(name);
    }
    Uninstall(L"/DELETEUNDO");
    // Only the undo files directly in the folder: nothing else is the uninstaller's to remove.
    EXPECT_EQ(FilesUnder(kDataFolder),
              (std::vector<std::wstring>{L"Backups\\deeper\\2026-12-12 101700.000 repair.reg", L"Backups\\notes.txt"}));
}

TEST_F(Installer, AChosenFolderDeepInANewPathIsMadeBeforeTheFilesAndRemovedAgain) {
    const std::wstring custom = L"C:\\Kavendor Tools\\deep\\Kavendor";
    Install(L"/D=" + custom);
    EXPECT_TRUE(Exists(custom + L"\\Kavendor.exe"));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), custom);
    kvtest::TempFolder copyFolder;
    const std::wstring copy = copyFolder.File(L"uninstall.exe");
    ASSERT_TRUE(::CopyFileW((custom + L"\\uninstall.exe").c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(RunToEnd(copy, L"/S /DELETEUNDO _?=" + custom), 0);
    EXPECT_FALSE(Exists(custom));
    kvtest::RemoveTree(L"C:\\Kavendor Tools");
}

TEST_F(Installer, UninstallKeepsTheUpdateSystemWhileAnotherProductUsesIt) {
    Install();
    // Another product of the maker counted the shared files too.
    win::RegKey shared;
    ASSERT_EQ(shared.Open(HKEY_LOCAL_MACHINE, kSharedKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    shared.WriteDword((kTorkFolder + L"\\Tork3.dll").c_str(), 2);
    shared.WriteDword((kTorkFolder + L"\\Velmora_Update3.exe").c_str(), 2);

    Uninstall(L"/DELETEUNDO");
    EXPECT_FALSE(Exists(kProgramFolder));
    EXPECT_TRUE(Exists(kTorkFolder + L"\\Tork3.dll"));
    EXPECT_TRUE(Exists(kTorkFolder + L"\\Velmora_Update3.exe"));
    EXPECT_EQ(MakerJobs(), std::vector<std::wstring>{L"Velmora Update Version3.job"});
    EXPECT_EQ(shared.ReadDword((kTorkFolder + L"\\Tork3.dll").c_str()), 1u);

    // The other product goes too: its uninstaller's count reaches 0 and the next one removes all.
    shared.WriteDword((kTorkFolder + L"\\Tork3.dll").c_str(), 0);
    shared.WriteDword((kTorkFolder + L"\\Velmora_Update3.exe").c_str(), 0);
    Install();
    Uninstall();
    ExpectNothingLeftBut({});
}

TEST_F(Installer, RenamedInstallerHandsItsExtensionToTheFirstStart) {
    kvtest::TempFolder downloads;
    const std::wstring renamed = downloads.File(L"KavendorSetup_pdf_2.exe");
    ASSERT_TRUE(::CopyFileW(SetupFile().c_str(), renamed.c_str(), FALSE));
    Install({}, renamed);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, L"SearchedExtension"), L".pdf");

    HWND window = StartProgram(L"");
    ASSERT_NE(window, nullptr);
    // A scan of that one extension ran to its results.
    EXPECT_TRUE(kvtest::mainwindow::WaitForScanEnd(window, 1));
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, L"SearchedExtension"), L"");
    EXPECT_EQ(RunToEnd(kProgram, L"-shutdown"), 0);
    EXPECT_TRUE(Ends(LastProgram(), 30000));
}

// The test extension's association as one text: its class and that class's open command.
std::wstring JourneyAssociation() {
    const std::wstring progId = RegText(HKEY_CLASSES_ROOT, L".kvjourney", nullptr);
    return progId + L" | " + RegText(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", nullptr);
}

// A new user's way from installation to removal: the installed program finds the broken
// association the machine has, scans in its window, repairs it with Fix Now, puts it back from the
// undo file through History and Restore, logs both, and the uninstaller leaves the user's
// associations alone and nothing of the program behind but the undo file.
TEST_F(Installer, JourneyFromInstallationToRemoval) {
    for (const wchar_t* key : {L".kvjourney", L"kvjourney_file", L"kvjourney_text"})
        win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, key);
    {
        win::RegKey ext, command;
        ASSERT_EQ(ext.Create(HKEY_CLASSES_ROOT, L".kvjourney", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ext.WriteString(nullptr, L"kvjourney_file");
        ASSERT_EQ(command.Create(HKEY_CLASSES_ROOT, L"kvjourney_file\\shell\\open\\command", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        command.WriteString(nullptr, L"\"C:\\Program Files\\Gone\\gone.exe\" \"%1\"");
        // A program the files were also opened with, which is still there: the repair's choice.
        win::RegKey openWith, otherCommand;
        ASSERT_EQ(openWith.Create(HKEY_CLASSES_ROOT, L".kvjourney\\OpenWithProgIDs", KEY_ALL_ACCESS), ERROR_SUCCESS);
        openWith.WriteRaw(L"kvjourney_text", REG_NONE, nullptr, 0);
        ASSERT_EQ(otherCommand.Create(HKEY_CLASSES_ROOT, L"kvjourney_text\\shell\\open\\command", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        otherCommand.WriteString(nullptr, L"\"C:\\windows\\system32\\notepad.exe\" \"%1\"");
    }
    Install();

    // The installed program reports the broken association (exit code 1: problems found).
    kvtest::TempFolder reports;
    EXPECT_EQ(RunToEnd(kProgram, L"-report \"" + reports.File(L"before.json") + L"\""), 1);
    EXPECT_NE(kvtest::ReadFileBytes(reports.File(L"before.json")).find("\".kvjourney\""), std::string::npos);

    // The scheduled scan's command line scans everything in the window.
    HWND window = StartProgram(L"-scan");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(kvtest::mainwindow::WaitForScanEnd(window, 0));
    EXPECT_TRUE(Exists(kProgramFolder + L"\\ExtensionDump.txt"));

    // Fix Now on the results page repairs it and saves an undo file of what it changed.
    namespace mw = kvtest::mainwindow;
    const std::wstring before = JourneyAssociation();
    ASSERT_TRUE(kvtest::ui::WaitUntil([&] { return mw::PageShown(window, IDD_SCAN_RESULTS); }, 30000));
    kvtest::ui::ClickButton(kvtest::ui::FindChild(::GetDlgItem(window, IDD_SCAN_RESULTS), IDC_RESULTS_FIX));
    ASSERT_TRUE(kvtest::ui::WaitUntil([&] { return mw::PageShown(window, IDD_FIX_RESULTS); }, 120000));
    const std::wstring repaired = JourneyAssociation();
    EXPECT_EQ(repaired.rfind(L"kvjourney_text | ", 0), 0u) << win::WideToUtf8(repaired);
    const std::vector<std::wstring> undoFiles = FilesUnder(kDataFolder + L"\\Backups");
    ASSERT_EQ(undoFiles.size(), 1u);

    // Done leads home, where the other pages are open again.
    kvtest::ui::ClickButton(kvtest::ui::FindChild(::GetDlgItem(window, IDD_FIX_RESULTS), IDC_FIXED_DONE));
    ASSERT_TRUE(kvtest::ui::WaitUntil([&] { return mw::PageShown(window, IDD_HOME); }, 30000));

    // History, Restore..., the newest undo file (the one chosen for the user), and yes: the
    // association is back as it was before the repair.
    ClickNavItem(window, 4);
    ASSERT_TRUE(kvtest::ui::WaitUntil([&] { return mw::PageShown(window, IDD_HISTORY); }, 30000));
    HWND historyPage = ::GetDlgItem(window, IDD_HISTORY);
    ClickFromAside(kvtest::ui::FindChild(historyPage, IDC_HISTORY_RESTORE));
    HWND restore = WaitForProgramWindow(window, L"Restore Associations");
    ASSERT_NE(restore, nullptr);
    HWND restoreList = kvtest::ui::FindChild(restore, IDC_RESTORE_LIST);
    EXPECT_EQ(::SendMessageW(restoreList, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(restoreList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    ClickFromAside(kvtest::ui::FindChild(restore, IDOK));
    const std::wstring question = AnswerProgramBox(window, IDYES);
    EXPECT_NE(question.find(L"will put back the file associations saved on"), std::wstring::npos)
        << win::WideToUtf8(question);
    const std::wstring outcome = AnswerProgramBox(window, IDOK);
    EXPECT_NE(outcome.find(L"were restored"), std::wstring::npos) << win::WideToUtf8(outcome);
    EXPECT_EQ(JourneyAssociation(), before);

    // Both lines on the History page and in its database.
    HWND historyList = kvtest::ui::FindChild(historyPage, IDC_HISTORY_LIST);
    EXPECT_TRUE(kvtest::ui::WaitUntil([&] { return AnyLineHas(ListBoxLines(historyList), L"Backup restored:"); }, 30000));
    EXPECT_TRUE(AnyLineHas(ListBoxLines(historyList), L"Extension fixed:"));
    {
        CDBManager databases;
        ASSERT_EQ(databases.Open(kDataFolder), 1);
        std::vector<std::wstring> history;
        EXPECT_EQ(databases.GetHistory(&history), 1);
        std::string lines;
        for (const auto& line : history) lines += win::WideToUtf8(line) + "\n";
        EXPECT_TRUE(AnyLineHas(history, L"Extension fixed:  Kavendor Scan fixed a problem with extension .kvjourney")) << lines;
        EXPECT_TRUE(AnyLineHas(history, L"Backup restored:  Kavendor restored the associations saved on "));
    }

    EXPECT_EQ(RunToEnd(kProgram, L"-shutdown"), 0);
    EXPECT_TRUE(Ends(LastProgram(), 30000));

    // The undo file is what the uninstaller leaves.
    Uninstall();
    ExpectNothingLeftBut({L"Backups\\" + undoFiles[0]});
    // The user's own association is theirs: the uninstaller does not touch it.
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, L".kvjourney", nullptr), L"kvjourney_file");
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L".kvjourney");
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L"kvjourney_file");
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L"kvjourney_text");
}

// The installer's pages as a user goes through them, each saved as a screenshot; the finish
// page's "Start Kavendor" starts the installed program.
class InstallerPages : public Installer {
protected:
    fw::CGdiPlusSession m_gdiplus;
};

HWND PageControl(HWND setup, int id) { return ::GetDlgItem(setup, id); }
// The MUI header title of the page shown (empty on the welcome and finish pages).
std::wstring HeaderTitle(HWND setup) { return kvtest::ui::GetText(PageControl(setup, 1037)); }

TEST_F(InstallerPages, EachPageInTheProductsLook) {
    DWORD thread = 0;
    auto setup = Start(SetupFile(), L"", &thread);
    ASSERT_TRUE(setup);
    const std::wstring title = L"Kavendor " + win::Utf8ToWide(KV_VERSION) + L" Setup";
    HWND window = kvtest::ui::WaitForThreadWindow(thread, title, L"#32770", 30000);
    ASSERT_NE(window, nullptr);
    const std::wstring folder = NativePath(KV_SCREENSHOT_DIR);

    // The client area: without a window manager the caption is not drawn at all.
    auto shoot = [&](const wchar_t* name) {
        auto capture = kvtest::ui::CaptureOtherProcessWindow(window);
        ASSERT_TRUE(capture) << win::WideToUtf8(name);
        RECT frame{}, client{};
        ::GetWindowRect(window, &frame);
        ::GetClientRect(window, &client);
        POINT origin{0, 0};
        ::ClientToScreen(window, &origin);
        std::unique_ptr<Gdiplus::Bitmap> area(capture->Clone(
            static_cast<INT>(origin.x - frame.left), static_cast<INT>(origin.y - frame.top),
            static_cast<INT>(client.right), static_cast<INT>(client.bottom), PixelFormat32bppARGB));
        ASSERT_TRUE(area) << win::WideToUtf8(name);
        EXPECT_TRUE(kvtest::SavePng(*area, folder + L"\\installer-" + name + L".png"));
    };
    auto pageShows = [&](const std::wstring& text) {
        return kvtest::ui::WaitUntil([&] { return kvtest::ui::FindChildByText(window, text) != nullptr; }, 30000);
    };
    auto headerIs = [&](const std::wstring& text) {
        return kvtest::ui::WaitUntil([&] { return HeaderTitle(window) == text; }, 30000);
    };
    auto next = [&](const std::wstring& caption) {
        HWND button = PageControl(window, IDOK);
        ASSERT_TRUE(kvtest::ui::WaitUntil(
            [&] { return kvtest::ui::GetText(button) == caption && kvtest::ui::IsEnabled(button); }, 60000))
            << "button reads " << win::WideToUtf8(kvtest::ui::GetText(button));
        ::PostMessageW(button, BM_CLICK, 0, 0);
    };

    ASSERT_TRUE(pageShows(L"Welcome to the Kavendor Setup"));
    shoot(L"welcome");
    next(L"&Next >");
    ASSERT_TRUE(headerIs(L"License Agreement"));
    shoot(L"licence");
    next(L"I &Agree");
    ASSERT_TRUE(headerIs(L"Choose Install Location"));
    shoot(L"folder");
    next(L"&Next >");
    ASSERT_TRUE(headerIs(L"Scans"));
    HWND weekly = kvtest::ui::FindChildByText(window, L"&Scan for broken file associations once a week (recommended)");
    HWND logon = kvtest::ui::FindChildByText(window, L"&Launch Kavendor in the notification area when I log on");
    ASSERT_NE(weekly, nullptr);
    ASSERT_NE(logon, nullptr);
    EXPECT_TRUE(kvtest::ui::IsChecked(weekly));
    EXPECT_TRUE(kvtest::ui::IsChecked(logon));
    shoot(L"choices");
    // The user wants neither job.
    ::SendMessageW(weekly, BM_CLICK, 0, 0);
    ::SendMessageW(logon, BM_CLICK, 0, 0);
    EXPECT_FALSE(kvtest::ui::IsChecked(weekly));
    EXPECT_FALSE(kvtest::ui::IsChecked(logon));
    next(L"&Install");
    ASSERT_TRUE(headerIs(L"Installation Complete"));
    shoot(L"progress");
    next(L"&Next >");
    ASSERT_TRUE(pageShows(L"Kavendor is installed"));
    HWND start = kvtest::ui::FindChildByText(window, L"Start Kavendor");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(kvtest::ui::IsChecked(start));
    shoot(L"finish");
    next(L"&Finish");
    EXPECT_TRUE(Ends(setup, 30000));

    // The choices reached install mode, which made no job and had the update front-end remove
    // the weekly update check that Setup had it add (it does so on its own, after Setup's end).
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"SCHEDULED_SCAN"), L"0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kHandOverKey, L"STARTUP_LOGIN"), L"0");
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, kHandOverKey, L"Silent"), 0u);
    EXPECT_TRUE(kvtest::ui::WaitUntil([] { return MakerJobs().empty(); }, 30000))
        << "jobs left: " << MakerJobs().size();
    // "Start Kavendor" started it.
    HWND program = WaitForMainWindow();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(RunToEnd(kProgram, L"-shutdown"), 0);
    EXPECT_TRUE(kvtest::ui::WaitUntil([] { return ::FindWindowW(kMainClass, nullptr) == nullptr; }, 30000));

    // The uninstaller's pages: the undo files are kept unless the user ticks them.
    kvtest::TempFolder copyFolder;
    const std::wstring copy = copyFolder.File(L"uninstall.exe");
    ASSERT_TRUE(::CopyFileW((kProgramFolder + L"\\uninstall.exe").c_str(), copy.c_str(), FALSE));
    auto uninstall = Start(copy, L"_?=" + kProgramFolder, &thread);
    ASSERT_TRUE(uninstall);
    window = kvtest::ui::WaitForThreadWindow(thread, L"", L"#32770", 30000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kvtest::ui::GetText(window).rfind(L"Kavendor Uninstall", 0), 0u);
    ASSERT_TRUE(headerIs(L"Uninstall Kavendor"));
    shoot(L"uninstall-confirm");
    next(L"&Next >");
    ASSERT_TRUE(headerIs(L"Choose Components"));
    shoot(L"uninstall-components");
    next(L"&Uninstall");
    ASSERT_TRUE(headerIs(L"Uninstallation Complete"));
    shoot(L"uninstall-progress");
    next(L"&Close");
    EXPECT_TRUE(Ends(uninstall, 30000));
    ExpectNothingLeftBut({});
}

}  // namespace
