/*
 * Runs the built program as a separate process and checks its command-line modes from outside: a
 * second start handing its request to a running window, reports, XML export, snapshots and
 * comparisons, repairs, install and uninstall, and the tray and monitor behaviour. Installation
 * copies the executable and its Images folder into a temporary folder, starts it there with
 * CreateProcessW, and registers every process with a reaper. Tests plant associations in the
 * registry and run the program. They then read back its exit code, the files it wrote, redirected
 * standard streams, registry values, scheduled job files and the history database. Several tests
 * touch state outside their temporary folders: the named mutex, the common data folder and
 * registry keys.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/DBManager.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/support/MainWindowProbe.h"
#include "tests/support/ProcessReaper.h"
#include "tests/support/TempFolder.h"
#include "win/AppMessages.h"
#include "win/Paths.h"
#include "win/RegKey.h"
#include "win/SafeFile.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// Class name searched for with FindWindowW; a match means some instance's main window exists,
// whichever Installation started it.
const wchar_t kMainClass[] = L"Kavendor_F4874675-710C-4FD5-A6EE-D27C59E24ABC";
// Profile key under HKEY_CURRENT_USER that tests read and write for RunCount, MONITOR,
// SearchedExtension and InstallPath.
const wchar_t kProfileKey[] = L"Software\\Velmora\\Kavendor";

// An installed copy of the program in a folder of its own.
class Installation {
public:
    // Copies the executable named by the KV_KAVENDOR_EXE build definition, then the Images folder
    // beside it, into this object's temporary folder; a failed copy throws, so the test stops
    // before any run.
    Installation() {
        std::wstring source = win::Utf8ToWide(KV_KAVENDOR_EXE);
        // Forward slashes become backslashes so that find_last_of(L'\\') below finds the folder
        // part; for a path like C:/build/bin/app.exe the search would give npos and substr(0,
        // npos) would keep the whole path.
        for (auto& c : source)
            if (c == L'/') c = L'\\';
        // m_folder is constructed before the body runs, so its path already exists here.
        m_exe = m_folder.File(L"Kavendor.exe");
        // FALSE lets the copy replace an existing file of the same name.
        if (!::CopyFileW(source.c_str(), m_exe.c_str(), FALSE)) throw std::runtime_error("copy failed");
        // The main window's pages need their images (without them the program tells the user the
        // installation is damaged and ends).
        if (!kvtest::CopyTree(source.substr(0, source.find_last_of(L'\\')) + L"\\Images", m_folder.File(L"Images")))
            throw std::runtime_error("images copy failed");
    }
    const std::wstring& Exe() const { return m_exe; }
    const kvtest::TempFolder& Folder() const { return m_folder; }

    // Starts the program without waiting and returns its process handle, or an empty handle when
    // CreateProcessW fails. The current folder defaults to the installation folder, and relative
    // paths in the arguments resolve against whichever folder is used.
    win::UniqueKernelHandle Start(const std::wstring& arguments, const std::wstring& currentFolder = {}) const {
        // The executable path is quoted so a space in the temporary folder cannot split it; with
        // no arguments nothing follows the closing quote.
        std::wstring commandLine = L"\"" + m_exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const std::wstring& folder = currentFolder.empty() ? m_folder.Path() : currentFolder;
        // No handles are inherited and no creation flags are set, so the child shares this
        // process's console, if it has one.
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                              &pi))
            return {};
        ::CloseHandle(pi.hThread);
        // Registered with the reaper before ownership moves into the returned handle, so a test
        // that stops early still has the process ended.
        m_reaper.Watch(pi.hProcess);
        return win::UniqueKernelHandle(pi.hProcess);
    }
    // How long a one-shot run may take. Install mode goes through the scheduling service for
    // each job, which a busy machine makes slow; only a program that never ends waits it all.
    static constexpr DWORD kRunEndsWithinMs = 120000;

    // Runs to the end; returns the exit code, or -1 when it did not end in time.
    long Run(const std::wstring& arguments, const std::wstring& currentFolder = {}) const {
        auto process = Start(arguments, currentFolder);
        // A failed start and a timeout both give -1; a process that timed out keeps running until
        // the reaper ends it.
        if (!process || ::WaitForSingleObject(process.get(), kRunEndsWithinMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        // The exit code is a DWORD; one with its top bit set comes out negative in Windows' 32-bit
        // long, so it never equals the small codes the tests expect.
        return static_cast<long>(code);
    }

    // Runs to the end with the standard error (or output) stream going to a file; returns the
    // exit code (-1 when it did not end in time) and the stream's text.
    long RunWithErrorStream(const std::wstring& arguments, std::string* errors) const {
        // Both stream forms share RunWithStream and differ only in which standard handle gets the
        // file.
        return RunWithStream(arguments, STD_ERROR_HANDLE, errors);
    }
    long RunWithOutputStream(const std::wstring& arguments, std::string* output) const {
        return RunWithStream(arguments, STD_OUTPUT_HANDLE, output);
    }

private:
    // Sends one standard stream to a fresh file in the installation folder and runs the program
    // there. Once the write handle is closed, it reads the file into *errors. A run that times out
    // still returns whatever the program had written by then, with code -1.
    long RunWithStream(const std::wstring& arguments, DWORD which, std::string* errors) const {
        // A file of its own per run: a helper process that Wine starts on the program's behalf
        // inherits the stream and may hold the previous run's file open for a while.
        const std::wstring errorFile = m_folder.File(L"stderr" + std::to_wstring(++m_nErrorFiles) + L".txt");
        // TRUE marks the file handle inheritable; together with bInheritHandles TRUE in
        // CreateProcessW, this lets it reach the child.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        long code = -1;
        {
            // The handle lives only in this block, so it is closed before the file is read below;
            // FILE_SHARE_READ leaves the file readable while the child holds it.
            win::UniqueFileHandle stream(::CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            // When the file cannot be made, nothing runs, and the text is cleared so an earlier
            // run's output cannot be mistaken for this one's.
            if (!stream) {
                errors->clear();
                return -1;
            }
            // Unlike Start, a space always follows the quoted path, even when the arguments are
            // empty.
            std::wstring commandLine = L"\"" + m_exe + L"\" " + arguments;
            STARTUPINFOW si{};
            si.cb = sizeof si;
            // STARTF_USESTDHANDLES makes the child take its standard handles from si; only the
            // chosen one is set, and the other two stay null.
            si.dwFlags = STARTF_USESTDHANDLES;
            (which == STD_OUTPUT_HANDLE ? si.hStdOutput : si.hStdError) = stream.get();
            PROCESS_INFORMATION pi{};
            if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  m_folder.Path().c_str(), &si, &pi))
                return -1;
            ::CloseHandle(pi.hThread);
            m_reaper.Watch(pi.hProcess);
            win::UniqueKernelHandle process(pi.hProcess);
            // code stays -1 when the wait times out.
            if (::WaitForSingleObject(process.get(), kRunEndsWithinMs) == WAIT_OBJECT_0) {
                DWORD exitCode = 0;
                ::GetExitCodeProcess(process.get(), &exitCode);
                code = static_cast<long>(exitCode);
            }
        }
        *errors = kvtest::ReadFileBytes(errorFile);
        return code;
    }

    // Temporary folder holding the copied program, its images and the stream files.
    kvtest::TempFolder m_folder;
    mutable kvtest::ProcessReaper m_reaper;  // declared after the folder: ends its programs first
    std::wstring m_exe;
    // Counts stream files so every RunWithStream call gets a new name.
    mutable int m_nErrorFiles = 0;
};

// Polls every 50 ms for a window of kMainClass, so the default 30000 ms allows 600 tries. It
// returns any instance's window, not necessarily the one from the process just started, and
// nullptr on timeout.
HWND WaitForMainWindow(DWORD timeoutMs = 30000) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND hwnd = ::FindWindowW(kMainClass, nullptr)) return hwnd;
        ::Sleep(50);
    }
    return nullptr;
}

// Returns once the window's thread has handled a message sent to it, which it does first in its
// message loop: the program's start-up (the window shown or not, the monitor watching) is over.
bool AwaitStartUpEnded(HWND window) {
    // SendMessageTimeoutW returns nonzero only once the message was handled; SMTO_ABORTIFHUNG
    // gives up at once on a thread the system takes as hung, and the wait is capped at 30000 ms.
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, nullptr) != 0;
}

using kvtest::mainwindow::PageShown;
using kvtest::mainwindow::WaitForScanEnd;
constexpr LPARAM kBalloonUserClick = 0x405;  // NIN_BALLOONUSERCLICK

// Returns the fallback both when the profile key cannot be opened and when ReadDword yields no
// value.
DWORD ProfileInt(const wchar_t* name, DWORD fallback) {
    win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kProfileKey, KEY_READ) != ERROR_SUCCESS) return fallback;
    return key.ReadDword(name).value_or(fallback);
}

bool ProcessEnds(const win::UniqueKernelHandle& process, DWORD timeoutMs = 30000) {
    return ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

// The first start owns the window; every later Run is a second instance that hands its arguments
// to that window and ends with 0.
TEST(AppProcess, SecondStartForwardsItsRequestToTheFirst) {
    Installation app;
    auto first = app.Start(L"");
    ASSERT_TRUE(first);
    HWND window = WaitForMainWindow();
    ASSERT_NE(window, nullptr);
    // Start-up is over before anything else is checked, so the requests below reach a window whose
    // message loop already runs.
    ASSERT_TRUE(AwaitStartUpEnded(window));
    // The window exists a moment before it is shown (creating the tray icon lets sent messages in).
    for (int i = 0; i < 300 && !::IsWindowVisible(window); ++i) ::Sleep(50);
    // The poll above allows up to 300 × 50 ms = 15 s.
    EXPECT_TRUE(::IsWindowVisible(window));

    // The second instance returns 0 once it has passed the request on; the scan itself is awaited
    // through the window.
    EXPECT_EQ(app.Run(L"-SCAN"), 0);
    // The second argument changes with the request: 0 for -SCAN here, 1 for the path ending in
    // .TXT, and 0 for README, whose name has no extension part.
    EXPECT_TRUE(WaitForScanEnd(window, 0));

    // The shell passes the path unquoted: one extension is scanned.
    std::wstring file = app.Folder().WriteFile(L"a b\\x.TXT", "data");
    EXPECT_EQ(app.Run(file), 0);
    EXPECT_TRUE(WaitForScanEnd(window, 1));

    std::wstring readme = app.Folder().WriteFile(L"data\\README", "text");
    // Quoted this time; README has no dot, so the request names no extension.
    EXPECT_EQ(app.Run(L"\"" + readme + L"\""), 0);
    EXPECT_TRUE(WaitForScanEnd(window, 0));

    // Without arguments the running instance only comes to the front.
    ::ShowWindow(window, SW_HIDE);
    // The window was hidden just before, so a visible window afterwards can only come from this
    // run's request.
    EXPECT_EQ(app.Run(L""), 0);
    // Up to 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !::IsWindowVisible(window); ++i) ::Sleep(50);
    EXPECT_TRUE(::IsWindowVisible(window));

    // -shutdown from a second instance asks the first to end; both the process and its window must
    // be gone.
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_TRUE(ProcessEnds(first));
    EXPECT_EQ(::FindWindowW(kMainClass, nullptr), nullptr);
}

TEST(AppProcess, ReportScansWithoutAWindowAndAnswersWithItsExitCode) {
    Installation app;
    // A broken association the report must find.
    {
        win::RegKey ext, command;
        // The extension's default names a ProgID whose open command points into a folder that is
        // expected not to exist.
        ASSERT_EQ(ext.Create(HKEY_CLASSES_ROOT, L".kvbroken", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ext.WriteString(nullptr, L"kvbroken_file");
        ASSERT_EQ(command.Create(HKEY_CLASSES_ROOT, L"kvbroken_file\\shell\\open\\command", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        command.WriteString(nullptr, L"\"C:\\Program Files\\Gone\\gone.exe\" \"%1\"");
    }
    // Relative paths mean the folder the program was started in, and a running instance is no obstacle.
    auto first = app.Start(L"-tray");
    ASSERT_TRUE(first);
    ASSERT_NE(WaitForMainWindow(), nullptr);
    kvtest::TempFolder startFolder;
    // scan.json is relative, so it lands in startFolder, the second process's current folder; exit
    // code 1 comes with the broken association listed.
    EXPECT_EQ(app.Run(L"-report scan.json", startFolder.Path()), 1);
    const std::string json = kvtest::ReadFileBytes(startFolder.File(L"scan.json"));
    EXPECT_NE(json.find("\"extensions\""), std::string::npos);
    EXPECT_NE(json.find("\".kvbroken\""), std::string::npos);
    // A quoted path with a space and a .txt extension gives the report in another form, still
    // naming the extension.
    EXPECT_EQ(app.Run(L"-report \"" + startFolder.File(L"scan out.txt") + L"\""), 1);
    EXPECT_NE(kvtest::ReadFileBytes(startFolder.File(L"scan out.txt")).find(".kvbroken"), std::string::npos);
    // A report that cannot be written is exit code 2.
    EXPECT_EQ(app.Run(L"-report C:\\no\\such\\folder\\x.csv"), 2);
    // The first instance is ended and the planted keys removed so later tests see neither.
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_TRUE(ProcessEnds(first));
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L".kvbroken");
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L"kvbroken_file");
}

// Counts newline characters: "x" plus CRLF gives 1, "x", newline, "y" also gives 1 because an
// unterminated last line adds nothing, and empty text gives 0.
size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos) ++lines;
    return lines;
}

TEST(AppProcess, ReportThatCannotRunSaysWhyOnTheErrorStreamWritesNothingAndExitsTwo) {
    Installation app;
    kvtest::TempFolder out;
    const std::wstring target = out.File(L"report.json");
    std::string errors;
    {
        // Another instance without a window (a report or an installation) holds the mutex.
        win::UniqueKernelHandle other(::CreateMutexW(nullptr, TRUE, L"Kavendor"));
        ASSERT_TRUE(other);
        // ERROR_ALREADY_EXISTS would mean another process already had the mutex, and the run below
        // would not be testing this holder.
        ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        // Expected here: exit 2, exactly one error line naming the other instance, and no report
        // file at all.
        EXPECT_EQ(app.RunWithErrorStream(L"-report \"" + target + L"\"", &errors), 2);
        EXPECT_NE(errors.find("another instance"), std::string::npos) << errors;
        EXPECT_EQ(LineCount(errors), 1u) << errors;
        EXPECT_EQ(::GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // A path that cannot be written: one line naming it, and no half-written file anywhere.
    EXPECT_EQ(app.RunWithErrorStream(L"-report C:\\no\\such\\folder\\x.csv", &errors), 2);
    EXPECT_NE(errors.find("could not be written to \"C:\\no\\such\\folder\\x.csv\""), std::string::npos) << errors;
    // Once the other instance is gone the same report runs.
    const long code = app.RunWithErrorStream(L"-report \"" + target + L"\"", &errors);
    EXPECT_TRUE(code == 0 || code == 1) << code << errors;
    EXPECT_NE(kvtest::ReadFileBytes(target).find("\"counts\""), std::string::npos);
    // The report must leave no file with .partial appended to its name beside it.
    EXPECT_EQ(::GetFileAttributesW((target + L".partial").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A sound association whose ProgID needs escaping in XML, planted in the prefix's registry and
// removed again at the end.
class PlantedExportAssociation {
public:
    // The && chain stops at the first failing step, so m_bWritten is true only when every key and
    // value was written; the destructor removes both keys either way.
    PlantedExportAssociation() {
        win::RegKey ext, command;
        // The ProgID contains '&', which the XML export has to write as &amp;.
        m_bWritten = ext.Create(HKEY_CLASSES_ROOT, L".kvexport", KEY_ALL_ACCESS) == ERROR_SUCCESS &&
                     ext.WriteString(nullptr, L"kvexport&file") == ERROR_SUCCESS &&
                     command.Create(HKEY_CLASSES_ROOT, L"kvexport&file\\shell\\open\\command", KEY_ALL_ACCESS) ==
                         ERROR_SUCCESS &&
                     command.WriteString(nullptr, L"\"C:\\windows\\system32\\notepad.exe\" \"%1\"") == ERROR_SUCCESS;
    }
    ~PlantedExportAssociation() {
        win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L".kvexport");
        win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L"kvexport&file");
    }
    bool Written() const { return m_bWritten; }

private:
    bool m_bWritten = false;
};

TEST(AppProcess, ExportDefaultsWritesTheCurrentDefaultsAsXmlAndAnswersWithItsExitCode) {
    Installation app;
    PlantedExportAssociation planted;
    ASSERT_TRUE(planted.Written());
    kvtest::TempFolder out;
    // Relative paths mean the folder the program was started in.
    EXPECT_EQ(app.Run(L"-export-defaults defaults.xml", out.Path()), 0);
    const std::string xml = kvtest::ReadFileBytes(out.File(L"defaults.xml"));
    // rfind(prefix, 0) == 0 checks that the file starts with the declaration and then the root
    // element, each line ended by CRLF.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DefaultAssociations>\r\n", 0), 0u)
        << xml.substr(0, 200);
    // Attribute order and the two-space indent are fixed; the ApplicationName value follows the
    // opening quote.
    const std::string line = "  <Association Identifier=\".kvexport\" ProgId=\"kvexport&amp;file\" ApplicationName=\"";
    const size_t at = xml.find(line);
    ASSERT_NE(at, std::string::npos) << xml;
    // 17 characters cover the expected tail: 11 for notepad.exe, 4 for the quote, space, slash and
    // >, and 2 for CRLF. Lower-casing makes the check independent of the name's case.
    EXPECT_EQ(win::ToLower(win::Utf8ToWide(xml.substr(at + line.size(), 17))), L"notepad.exe\" />\r\n");
    // 24 is the length of the closing tag with its CRLF (22 + 2), so the file must end right after
    // the root element.
    EXPECT_EQ(xml.substr(xml.size() - 24), "</DefaultAssociations>\r\n");
    // A refused path, and a folder that is not there: nothing written, each with its own code.
    EXPECT_EQ(app.Run(L"-export-defaults C:\\*.xml", out.Path()), 8);
    EXPECT_EQ(app.Run(L"-export-defaults", out.Path()), 8);
    EXPECT_EQ(app.Run(L"-export-defaults C:\\no\\such\\folder\\d.xml"), 6);
    EXPECT_EQ(::GetFileAttributesW(L"C:\\no\\such\\folder"), INVALID_FILE_ATTRIBUTES);
}

TEST(AppProcess, SnapshotWritesEveryExtensionsAssociationAsVersionedJson) {
    Installation app;
    PlantedExportAssociation planted;
    ASSERT_TRUE(planted.Written());
    kvtest::TempFolder out;
    const std::wstring target = out.File(L"snap shot.json");
    // Quoted because of the space in the file name.
    EXPECT_EQ(app.Run(L"-snapshot \"" + target + L"\""), 0);
    const std::string json = kvtest::ReadFileBytes(target);
    // The created value follows the version and varies per run, so only the text before it is
    // fixed.
    EXPECT_EQ(json.rfind("{\r\n  \"format\": \"kavendor-snapshot\",\r\n  \"version\": 1,\r\n  \"created\": \"", 0), 0u)
        << json.substr(0, 200);
    // In the entry, backslashes appear doubled as JSON escapes. The program path is lower-cased,
    // while the registry holds C:\windows. The ProgID keeps its '&', which needs no escape in
    // JSON.
    const size_t at = json.find("{\"extension\": \".kvexport\", \"problems\": 0, \"noOpen\": false, "
                                "\"program\": \"c:\\\\windows\\\\system32\\\\notepad.exe\",\r\n"
                                "     \"classesDefault\": {\"progId\": \"kvexport&file\"");
    EXPECT_NE(at, std::string::npos) << json.substr(0, 1000);
    // Searching from at finds the first userChoice after this entry; it is null because none was
    // planted.
    EXPECT_NE(json.find("\"userChoice\": null", at), std::string::npos);
    // Another instance without a window holds the mutex: nothing is written.
    {
        win::UniqueKernelHandle other(::CreateMutexW(nullptr, TRUE, L"Kavendor"));
        ASSERT_TRUE(other);
        // Exit 3 while the mutex is held, and nothing is written.
        EXPECT_EQ(app.Run(L"-snapshot \"" + out.File(L"second.json") + L"\""), 3);
        EXPECT_EQ(::GetFileAttributesW(out.File(L"second.json").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // A missing path is exit 8.
    EXPECT_EQ(app.Run(L"-snapshot"), 8);
}

TEST(AppProcess, CompareListsWhatChangedSinceASnapshotAndRefusesAHostileOne) {
    Installation app;
    PlantedExportAssociation planted;
    ASSERT_TRUE(planted.Written());
    kvtest::TempFolder out;
    const std::wstring snapshot = out.File(L"snap shot.json");
    // The snapshot is the baseline for every comparison below.
    ASSERT_EQ(app.Run(L"-snapshot \"" + snapshot + L"\""), 0);
    // Nothing changed yet.
    EXPECT_EQ(app.Run(L"-compare \"" + snapshot + L"\" \"" + out.File(L"same.json") + L"\""), 0);
    EXPECT_NE(kvtest::ReadFileBytes(out.File(L"same.json")).find("\"differences\": []"), std::string::npos);

    // A command of the planted type changes and an extension is added.
    {
        win::RegKey command, ext;
        // Adding /p changes the open command of the ProgID that .kvexport uses.
        ASSERT_EQ(command.Create(HKEY_CLASSES_ROOT, L"kvexport&file\\shell\\open\\command", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(command.WriteString(nullptr, L"\"C:\\windows\\system32\\notepad.exe\" /p \"%1\""), ERROR_SUCCESS);
        ASSERT_EQ(ext.Create(HKEY_CLASSES_ROOT, L".kvexportnew", KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(ext.WriteString(nullptr, L"kvexport&file"), ERROR_SUCCESS);
    }
    // The destructor removes .kvexportnew however the test ends, including an early return from a
    // failed ASSERT; the planted object removes the rest.
    struct Cleanup {
        ~Cleanup() { win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L".kvexportnew"); }
    } cleanup;
    // diff.json is relative to out; exit 1 when there are differences.
    EXPECT_EQ(app.Run(L"-compare \"" + snapshot + L"\" diff.json", out.Path()), 1);
    const std::string json = kvtest::ReadFileBytes(out.File(L"diff.json"));
    EXPECT_EQ(json.rfind("{\r\n  \"format\": \"kavendor-compare\",\r\n  \"version\": 1,\r\n  \"snapshotCreated\": \"", 0),
              0u) << json.substr(0, 200);
    const size_t at = json.find("\"differences\": [\r\n");
    ASSERT_NE(at, std::string::npos) << json;
    // The whole tail is fixed. First comes a command difference for .kvexport, with old and new as
    // escaped JSON strings. Then .kvexportnew is added, with the ProgID as its new value and an
    // empty verb and old.
    EXPECT_EQ(json.substr(at),
              "\"differences\": [\r\n"
              "    {\"extension\": \".kvexport\", \"kind\": \"command\", \"verb\": \"open\", "
              "\"old\": \"\\\"C:\\\\windows\\\\system32\\\\notepad.exe\\\" \\\"%1\\\"\", "
              "\"new\": \"\\\"C:\\\\windows\\\\system32\\\\notepad.exe\\\" /p \\\"%1\\\"\"},\r\n"
              "    {\"extension\": \".kvexportnew\", \"kind\": \"added\", \"verb\": \"\", \"old\": \"\", "
              "\"new\": \"kvexport&file\"}\r\n  ]\r\n}\r\n");
    // Without a report path the console has the summary.
    std::string output;
    // Without a report path the summary goes to standard output; the exit code is 1 as before.
    EXPECT_EQ(app.RunWithOutputStream(L"-compare \"" + snapshot + L"\"", &output), 1);
    EXPECT_NE(output.find("2 differences since the snapshot of "), std::string::npos) << output;
    // Extension, two spaces, the kind, then old and new quoted around an arrow.
    EXPECT_NE(output.find(".kvexportnew  added: \"\" -> \"kvexport&file\""), std::string::npos) << output;

    // Files that are not snapshots: one line with the reason, code 9, and no report.
    const struct {
        // bytes is written as it stands; reason is text the refusal line must contain besides "is
        // refused".
        const char* bytes;
        const char* reason;
    } hostile[] = {
        {"{\"format\": \"kavendor-snapshot\", \"version\": 2, \"created\": \"x\", \"extensions\": []}", "version"},
        {"\xEF\xBB\xBF{\"format\": [", "is refused"},
        {"not json at all", "is refused"},
    };
    // Three refusals: a snapshot claiming version 2, cut-off JSON after three leading bytes, and
    // text that is not JSON. Only the first row's reason names something beyond the refusal
    // itself.
    for (const auto& h : hostile) {
        // The same two paths serve every row, so bad.json is overwritten each time.
        const std::wstring bad = out.File(L"bad.json");
        const std::wstring report = out.File(L"bad-diff.json");
        // A zero return is taken as success here.
        ASSERT_EQ(win::WriteFileSafely(bad, h.bytes), 0u);
        EXPECT_EQ(app.RunWithOutputStream(L"-compare \"" + bad + L"\" \"" + report + L"\"", &output), 9) << h.bytes;
        EXPECT_NE(output.find("is refused"), std::string::npos) << output;
        EXPECT_NE(output.find(h.reason), std::string::npos) << output;
        EXPECT_EQ(::GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES) << h.bytes;
    }
    // A missing snapshot and a refused path.
    EXPECT_EQ(app.Run(L"-compare C:\\no\\such\\snap.json " + out.File(L"x.json")), 9);
    EXPECT_EQ(app.Run(L"-compare \"" + snapshot + L"\" C:\\*.json"), 8);
    EXPECT_EQ(app.Run(L"-compare"), 8);
    EXPECT_EQ(::GetFileAttributesW(out.File(L"x.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(AppProcess, ADataFolderThatCannotBeMadeTheAdministratorsIsRefusedWithTheReason) {
    Installation app;
    kvtest::TempFolder out;
    const std::wstring target = out.File(L"report.json");
    // Built from the common application data folder, so this state is shared with every other run
    // on the machine.
    const std::wstring data = win::JoinPath(win::ShellFolder(CSIDL_COMMON_APPDATA), L"Kavendor");
    const std::wstring backups = win::JoinPath(data, L"Backups");
    ASSERT_TRUE(win::CreateDirectories(data));
    // Removing Backups first lets CREATE_NEW below make a plain file under its name.
    kvtest::RemoveTree(backups);
    // A file where the undo folder belongs: the folder cannot be used, and nothing runs.
    {
        // The handle closes at the end of this block; the file stays, and only its name matters.
        win::UniqueFileHandle blocker(::CreateFileW(backups.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(blocker);
    }
    std::string errors;
    EXPECT_EQ(app.RunWithErrorStream(L"-report \"" + target + L"\"", &errors), 2);
    // One error line names the blocked path and the reason.
    EXPECT_NE(errors.find("Backups is refused: a file of that name is in the way"), std::string::npos) << errors;
    EXPECT_EQ(LineCount(errors), 1u) << errors;
    EXPECT_EQ(::GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);

    // Without it the folder is made, and the same report runs.
    ASSERT_TRUE(::DeleteFileW(backups.c_str()));
    const long code = app.RunWithErrorStream(L"-report \"" + target + L"\"", &errors);
    EXPECT_TRUE(code == 0 || code == 1) << code << errors;
    // The Backups path must now be a folder, made by this run.
    EXPECT_NE(::GetFileAttributesW(backups.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(::GetFileAttributesW(backups.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(AppProcess, RunningProgramReportsAnotherProgramsAssociationChange) {
    Installation app;
    {
        win::RegKey ext;
        ASSERT_EQ(ext.Create(HKEY_CLASSES_ROOT, L".kvwatched", KEY_ALL_ACCESS), ERROR_SUCCESS);
        // txtfile is the value the monitor's first snapshot sees; the change below replaces it.
        ext.WriteString(nullptr, L"txtfile");
    }
    // -tray starts hidden; only the balloon click below brings up a page.
    auto first = app.Start(L"-tray");
    ASSERT_TRUE(first);
    HWND window = WaitForMainWindow();
    ASSERT_NE(window, nullptr);
    // The monitor takes its first snapshot while the program starts, before its message loop runs.
    ASSERT_TRUE(AwaitStartUpEnded(window));
    {
        win::RegKey ext;
        ASSERT_EQ(ext.Open(HKEY_CLASSES_ROOT, L".kvwatched", KEY_ALL_ACCESS), ERROR_SUCCESS);
        // The change comes from this test process, a program other than the running instance.
        ext.WriteString(nullptr, L"otherfile");
    }
    // A click on the change balloon opens the monitor page only when a change was reported.
    bool monitorShown = false;
    // Up to 600 clicks with 50 ms pauses, plus each send's own time, give the monitor time to
    // report the change.
    for (int i = 0; i < 600 && !monitorShown; ++i) {
        ::SendMessageTimeoutW(window, WM_TRAY_NOTIFY, 1, kBalloonUserClick, SMTO_ABORTIFHUNG, 5000, nullptr);
        monitorShown = PageShown(window, IDD_MONITOR);
        if (!monitorShown) ::Sleep(50);
    }
    EXPECT_TRUE(monitorShown);
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_TRUE(ProcessEnds(first));
    win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, L".kvwatched");
}

TEST(AppProcess, ShutdownWithoutInstanceWritesNothing) {
    Installation app;
    // The fallback 12345 tells an absent value apart; RunCount must read the same afterwards,
    // whether absent or not.
    const DWORD runsBefore = ProfileInt(L"RunCount", 12345);
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_EQ(ProfileInt(L"RunCount", 12345), runsBefore);
    // No window appears: -shutdown with no running instance does not start one.
    EXPECT_EQ(::FindWindowW(kMainClass, nullptr), nullptr);
}

TEST(AppProcess, TrayStartStaysHiddenAndCountsTheRun) {
    Installation app;
    // With fallback 0, a fresh profile reads 0 before the start and 1 after it.
    const DWORD runsBefore = ProfileInt(L"RunCount", 0);
    auto first = app.Start(L"-tray");
    ASSERT_TRUE(first);
    HWND window = WaitForMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(AwaitStartUpEnded(window));  // a window that start-up shows is visible by then
    // Start-up with -tray leaves the window hidden.
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(ProfileInt(L"RunCount", 0), runsBefore + 1);
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_TRUE(ProcessEnds(first));
    // The monitoring switch is stored on exit.
    EXPECT_EQ(ProfileInt(L"MONITOR", 7), 1u);
}

TEST(AppProcess, PendingSearchedExtensionShowsTheWindowAndScansIt) {
    Installation app;
    // The profile key is created if missing, then given a pending extension for the next start.
    win::RegKey profile;
    ASSERT_EQ(profile.Create(HKEY_CURRENT_USER, kProfileKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    profile.WriteString(L"SearchedExtension", L".pdf");
    auto first = app.Start(L"-tray");
    ASSERT_TRUE(first);
    HWND window = WaitForMainWindow();
    ASSERT_NE(window, nullptr);
    // Even a -tray start shows the window and scans the one pending extension.
    EXPECT_TRUE(WaitForScanEnd(window, 1));
    EXPECT_TRUE(::IsWindowVisible(window));
    // The value must be emptied, not deleted: a deleted value would read as <absent>.
    EXPECT_EQ(profile.ReadString(L"SearchedExtension").value_or(L"<absent>"), L"");
    EXPECT_EQ(app.Run(L"-shutdown"), 0);
    EXPECT_TRUE(ProcessEnds(first));
}

TEST(AppProcess, InstallAndUninstallHookTheShell) {
    Installation app;
    // The shell's open-as command for unknown types, which install replaces and uninstall
    // restores.
    const std::wstring openAs = L"Unknown\\shell\\openas\\command";
    {
        win::RegKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, openAs, KEY_ALL_ACCESS), ERROR_SUCCESS);
        // Reset to the stock command that uninstall must bring back, and the .old value is deleted
        // so install starts from this state alone.
        key.WriteString(nullptr, L"rundll32.exe shell32.dll,OpenAs_RunDLL %1");
        key.DeleteValue(L"Kavendor.old");
    }
    win::RegKey profile;
    ASSERT_EQ(profile.Create(HKEY_CURRENT_USER, kProfileKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    // An installer file name as the pending search; install is expected to turn its docx part into
    // .docx.
    profile.WriteString(L"SearchedExtension", L"C:\\Downloads\\KavendorSetup_docx_1.exe");

    // Install mode makes no window. As checked below, it writes the shell verb, the open-as hook,
    // the profile values and an install time under HKEY_LOCAL_MACHINE.
    EXPECT_EQ(app.Run(L"-install"), 0);
    const std::wstring folder = app.Folder().Path();
    win::RegKey verb;
    ASSERT_EQ(verb.Open(HKEY_CLASSES_ROOT, L"*\\shell\\Scan with Kavendor...\\command", KEY_READ), ERROR_SUCCESS);
    // The verb command quotes both the installed executable and the file argument.
    EXPECT_EQ(verb.ReadString(nullptr).value_or(L""), L"\"" + folder + L"\\Kavendor.exe\" \"%1\"");
    win::RegKey hook;
    ASSERT_EQ(hook.Open(HKEY_CLASSES_ROOT, openAs, KEY_READ), ERROR_SUCCESS);
    // The hook runs a second executable in the same folder, named with _noapp.
    EXPECT_EQ(hook.ReadString(nullptr).value_or(L""), L"\"" + folder + L"\\Kavendor_noapp.exe\" \"%1\"");
    EXPECT_EQ(profile.ReadString(L"InstallPath").value_or(L""), app.Exe());
    EXPECT_EQ(profile.ReadString(L"SearchedExtension").value_or(L""), L".docx");
    win::RegKey machine;
    ASSERT_EQ(machine.Open(HKEY_LOCAL_MACHINE, L"Software\\Velmora\\Kavendor", KEY_READ), ERROR_SUCCESS);
    EXPECT_TRUE(machine.ReadQword(L"InstallTime").has_value());
    EXPECT_EQ(::FindWindowW(kMainClass, nullptr), nullptr);

    // Uninstall puts back the stock open-as command and deletes the verb key entirely.
    EXPECT_EQ(app.Run(L"-uninstall"), 0);
    EXPECT_EQ(hook.ReadString(nullptr).value_or(L""), L"rundll32.exe shell32.dll,OpenAs_RunDLL %1");
    win::RegKey gone;
    EXPECT_NE(gone.Open(HKEY_CLASSES_ROOT, L"*\\shell\\Scan with Kavendor...", KEY_READ), ERROR_SUCCESS);
    // Emptied so later starts find no pending search.
    profile.WriteString(L"SearchedExtension", L"");
}

}  // namespace

namespace {

// A scheduled job is looked for as a .job file in the Tasks folder under the Windows directory;
// only whether the file exists is checked.
bool JobExists(const wchar_t* name) {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    return ::GetFileAttributesW((std::wstring(windows) + L"\\Tasks\\" + name + L".job").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

// The raw bytes let a test tell whether a job file was rewritten.
std::string JobBytes(const wchar_t* name) {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    return kvtest::ReadFileBytes(std::wstring(windows) + L"\\Tasks\\" + name + L".job");
}

// Writes the choices an installer leaves under the machine key. ASSERT_EQ is allowed because the
// function returns void, but a failure ends only this helper, not the calling test.
void SetInstallerChoices(const wchar_t* scheduledScan, const wchar_t* startupLogin, DWORD silent) {
    win::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, L"Software\\Velmora\\Kavendor\\", KEY_ALL_ACCESS), ERROR_SUCCESS);
    key.WriteString(L"SCHEDULED_SCAN", scheduledScan);
    key.WriteString(L"STARTUP_LOGIN", startupLogin);
    key.WriteDword(L"Silent", silent);
}

TEST(AppProcess, InstallModeFollowsTheInstallersJobChoices) {
    Installation app;  // no settings file beside it: the jobs take the built-in product name
    const wchar_t* kDefault = L"Kavendor Default";
    const wchar_t* kStartup = L"Kavendor Startup";
    // Each row gives the installer values and whether each job should exist after the second
    // install run.
    struct Row {
        const wchar_t* scheduledScan;
        const wchar_t* startupLogin;
        DWORD silent;
        bool defaultAfter, startupAfter;
    } rows[] = {
        {L"1", L"1", 0, true, true},    {L"0", L"0", 0, false, false}, {L"", L"", 0, false, false},
        {L"2", L"2", 0, true, true},    {L"", L"", 1, true, true},     {L"0", L"1", 1, true, true},
        {L"1", L"0", 0, true, false},
    };
    // According to the rows, Silent keeps both jobs whatever the strings say. Otherwise 1 and 2
    // keep a job while 0 and empty remove it, and each switch affects only its own job.
    for (const auto& row : rows) {
        // Both jobs exist before each row.
        SetInstallerChoices(L"1", L"1", 0);
        ASSERT_EQ(app.Run(L"-install"), 0);
        ASSERT_TRUE(JobExists(kDefault));
        ASSERT_TRUE(JobExists(kStartup));
        // Saved to check that the row's install leaves an existing default job byte for byte
        // unchanged.
        const std::string defaultBefore = JobBytes(kDefault);

        SetInstallerChoices(row.scheduledScan, row.startupLogin, row.silent);
        ASSERT_EQ(app.Run(L"-install"), 0);
        // The label is printed with a failed check to name the row.
        const std::wstring label = std::wstring(L"SCHEDULED_SCAN=") + row.scheduledScan + L" STARTUP_LOGIN=" +
                                   row.startupLogin + L" Silent=" + std::to_wstring(row.silent);
        EXPECT_EQ(JobExists(kDefault), row.defaultAfter) << win::WideToUtf8(label);
        EXPECT_EQ(JobExists(kStartup), row.startupAfter) << win::WideToUtf8(label);
        // An existing default job is never replaced, so its random time stays the user's.
        if (row.defaultAfter) {
            EXPECT_EQ(JobBytes(kDefault), defaultBefore) << win::WideToUtf8(label);
        }
    }
    // Uninstall removes both jobs and the hooks.
    SetInstallerChoices(L"1", L"1", 0);
    // Both jobs are made first so uninstall has something to remove.
    ASSERT_EQ(app.Run(L"-install"), 0);
    ASSERT_EQ(app.Run(L"-uninstall"), 0);
    EXPECT_FALSE(JobExists(kDefault));
    EXPECT_FALSE(JobExists(kStartup));
}

}  // namespace

namespace {

using kvfixture::CommandForm;
using kvfixture::ExtensionPlan;
using kvfixture::UserChoiceKind;

// The trailing backslash lets an extension be appended to form its subkey, as in
// FileExts\.kvfixchoice\UserChoice.
const std::wstring kFileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The line of a JSON report that describes the extension; empty when none does.
std::string JsonLineOf(const std::string& json, const std::wstring& extension) {
    // The closing quote is part of the search, so .kvfixdefault cannot match an entry for a longer
    // name that begins the same way.
    const size_t at = json.find("{\"name\": \"" + win::WideToUtf8(extension) + "\"");
    if (at == std::string::npos) return {};
    // When no newline follows, find gives npos, and the length npos - at makes substr take the
    // rest of the text.
    return json.substr(at, json.find('\n', at) - at);
}

// A JSON string member's text with its backslashes and quotes unescaped; empty when absent.
std::wstring JsonStringOf(const std::string& json, const std::string& key) {
    // Only the first member with this key is read.
    const std::string start = "\"" + key + "\": \"";
    size_t at = json.find(start);
    if (at == std::string::npos) return {};
    std::string text;
    for (at += start.size(); at < json.size() && json[at] != '"'; ++at) {
        // A backslash is dropped and the character after it kept as it is, so two backslashes give
        // one and backslash-quote gives a quote; the loop ends at the first quote not escaped this
        // way.
        if (json[at] == '\\' && at + 1 < json.size()) ++at;
        text += json[at];
    }
    return win::Utf8ToWide(text);
}

std::wstring Utf16File(const std::wstring& path) {
    const std::string bytes = kvtest::ReadFileBytes(path);
    // The bytes are read as UTF-16 code units; an odd last byte is dropped by the division.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::vector<std::wstring> History() {
    // History lines come from the database; when it cannot be opened the list is empty, and
    // HistoryHas then finds nothing.
    CDBManager db;
    std::vector<std::wstring> lines;
    if (db.Open()) db.GetHistory(&lines);
    return lines;
}

bool HistoryHas(const std::vector<std::wstring>& lines, const std::wstring& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// Association problems of every kind the fixture makes, planted in the prefix's own registry
// (programs in a folder of their own) and removed again at the end.
class PlantedAssociations {
public:
    explicit PlantedAssociations(const std::vector<ExtensionPlan>& extensions)
        : m_fixture(kvfixture::FixtureOptions{m_programs.Path()}) {
        // Four ProgIDs with different command forms; the repair rows below expect kvfix.sound to
        // be the program chosen, and kvfix.other to stay.
        m_fixture.AddSimpleProgId(L"kvfix.sound", CommandForm::QuotedPathQuotedArg);
        m_fixture.AddSimpleProgId(L"kvfix.other", CommandForm::PlainPathArg);
        m_fixture.AddSimpleProgId(L"kvfix.broken", CommandForm::MissingQuotedPath);
        m_fixture.AddSimpleProgId(L"kvfix.gone", CommandForm::MissingDrivePathSwitch);
        for (const auto& extension : extensions) m_fixture.AddExtension(extension);
        // True only when both the program files and the registry entries were made; the registry
        // step is skipped if the files fail.
        m_bWritten = m_fixture.CreateProgramFiles() && m_fixture.WriteRegistry(win::RegistryRoots{});
    }
    // Removes each extension from the classes root and from the per-user FileExts key, then each
    // ProgID, whether or not writing succeeded.
    ~PlantedAssociations() {
        for (const auto& extension : m_fixture.Extensions()) {
            win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, extension.name);
            win::DeleteKeyRecursive(HKEY_CURRENT_USER, kFileExts + extension.name);
        }
        for (const auto& [name, plan] : m_fixture.ProgIds()) win::DeleteKeyRecursive(HKEY_CLASSES_ROOT, name);
    }
    bool Written() const { return m_bWritten; }
    // The number of problems the fixture expects for an extension, or 0 for one it does not know.
    UINT Problems(const std::wstring& extension) const {
        const auto expectations = m_fixture.Expectations();
        const auto found = expectations.find(extension);
        return found == expectations.end() ? 0 : found->second.problems;
    }

private:
    kvtest::TempFolder m_programs;
    kvfixture::CAssocFixture m_fixture;
    bool m_bWritten = false;
};

// A registry value as it should read after the repair (nullptr: the value must be gone).
struct ValueAfter {
    // A null name means the key's default value.
    HKEY root;
    std::wstring key;
    const wchar_t* name;
    const wchar_t* data;
};

// Returns the value's text, <no key> when the key cannot be opened, or <absent> when the value is
// missing, so any outcome compares as a string.
std::wstring ValueState(const ValueAfter& value) {
    win::RegKey key;
    if (key.Open(value.root, value.key, KEY_READ) != ERROR_SUCCESS) return L"<no key>";
    return key.ReadString(value.name).value_or(L"<absent>");
}

TEST(AppProcess, FixGivesZeroOnACleanRegistry) {
    Installation app;
    // The prefix's own registry may hold problems (Wine's, or an earlier test's); one repair
    // settles them, and the next run then has nothing to do.
    const long settled = app.Run(L"-fix");
    // Only a timeout (-1) or a code above 2 fails this first run.
    EXPECT_TRUE(settled >= 0 && settled <= 2) << settled;
    kvtest::TempFolder out;
    // The relative clean.json lands in out.
    EXPECT_EQ(app.Run(L"-fix clean.json", out.Path()), 0);
    const std::string json = kvtest::ReadFileBytes(out.File(L"clean.json"));
    // A run with nothing to repair writes zero counts and a null undo file, and no extension says
    // not repaired.
    EXPECT_NE(json.find("\"repair\": {\"repaired\": 0, \"notRepaired\": 0, \"undoFile\": null}"), std::string::npos)
        << json.substr(0, 400);
    EXPECT_EQ(json.find("\"repair\": \"not repaired\""), std::string::npos);
}

TEST(AppProcess, FixRepairsEveryKindOfProblemWithUndoFileHistoryAndReport) {
    Installation app;
    // Only a timeout fails here; the exit code itself is ignored.
    ASSERT_NE(app.Run(L"-fix"), -1);  // settles what the prefix held before
    // Each row plants one kind of problem and names the registry value whose state after the
    // repair shows it was done.
    const struct Row {
        ExtensionPlan plan;
        ValueAfter after;
    } rows[] = {
        // The classes-root default, repaired to the first sound Open-With type.
        {{.name = L".kvfixdefault", .classesDefault = L"kvfix.broken", .classesOpenWith = {L"kvfix.sound"}},
         {HKEY_CLASSES_ROOT, L".kvfixdefault", nullptr, L"kvfix.sound"}},
        // The per-user choice, repaired to the sound classes-root default.
        {{.name = L".kvfixchoice", .classesDefault = L"kvfix.sound", .userChoice = UserChoiceKind::ProgId,
          .userChoiceValue = L"kvfix.broken"},
         {HKEY_CURRENT_USER, kFileExts + L".kvfixchoice\\UserChoice", L"ProgId", L"kvfix.sound"}},
        // Broken Open-With entries, removed; the sound ones stay.
        {{.name = L".kvfixclassesopenwith", .classesDefault = L"kvfix.sound",
          .classesOpenWith = {L"kvfix.other", L"kvfix.broken"}},
         {HKEY_CLASSES_ROOT, L".kvfixclassesopenwith\\OpenWithProgIDs", L"kvfix.broken", nullptr}},
        {{.name = L".kvfixuseropenwith", .classesDefault = L"kvfix.sound", .userOpenWith = {L"kvfix.gone"}},
         {HKEY_CURRENT_USER, kFileExts + L".kvfixuseropenwith\\OpenWithProgIDs", L"kvfix.gone", nullptr}},
        // All four at once.
        {{.name = L".kvfixeverything", .classesDefault = L"kvfix.broken",
          .classesOpenWith = {L"kvfix.broken", L"kvfix.other"}, .userChoice = UserChoiceKind::ProgId,
          .userChoiceValue = L"kvfix.gone", .userOpenWith = {L"kvfix.gone", L"kvfix.sound"}},
         {HKEY_CURRENT_USER, kFileExts + L".kvfixeverything\\UserChoice", L"ProgId", L"kvfix.sound"}},
    };
    // All rows are planted together so one repair run handles every kind.
    std::vector<ExtensionPlan> plans;
    for (const auto& row : rows) plans.push_back(row.plan);
    PlantedAssociations planted(plans);
    ASSERT_TRUE(planted.Written());

    kvtest::TempFolder out;
    const std::wstring report = out.File(L"repair.json");
    // Exit 1 when repairs were made.
    EXPECT_EQ(app.Run(L"-fix \"" + report + L"\""), 1);
    const std::string json = kvtest::ReadFileBytes(report);
    ASSERT_NE(json.find("\"repair\": {\"repaired\": "), std::string::npos) << json.substr(0, 400);
    // The report gives the undo file's path, which the checks below need.
    const std::wstring undoFile = JsonStringOf(json, "undoFile");
    ASSERT_FALSE(undoFile.empty()) << json.substr(0, 400);
    // Read as UTF-16; it must mention each planted extension's key after a backslash.
    const std::wstring undo = Utf16File(undoFile);
    const std::vector<std::wstring> history = History();

    for (const auto& row : rows) {
        const std::wstring& name = row.plan.name;
        const std::string label = win::WideToUtf8(name);
        const UINT problems = planted.Problems(name);
        // A row whose planting made no problem would prove nothing.
        ASSERT_NE(problems, 0u) << label;
        const std::string line = JsonLineOf(json, name);
        // The count is followed by a comma so that, for example, an expected 1 cannot match a
        // reported 10.
        EXPECT_NE(line.find("\"problems\": " + std::to_string(problems) + ","), std::string::npos) << line;
        EXPECT_NE(line.find("\"repair\": \"repaired\", \"repairReason\": \"\""), std::string::npos) << line;
        // Compared as text: a value that must be gone reads as <absent>.
        EXPECT_EQ(ValueState(row.after), row.after.data ? row.after.data : L"<absent>") << label;
        EXPECT_NE(undo.find(L"\\" + name), std::wstring::npos) << label;
        // Each repair leaves a history line naming the extension.
        EXPECT_TRUE(HistoryHas(history, L"Kavendor Scan fixed a problem with extension " + name)) << label;
    }

    // A second run finds nothing left to repair, and writes no undo file.
    const std::wstring again = out.File(L"again.csv");
    // A .csv path gives the CSV form; exit 0 with nothing left to repair.
    EXPECT_EQ(app.Run(L"-fix \"" + again + L"\""), 0);
    const std::string csv = kvtest::ReadFileBytes(again);
    // The header row ends with the repair columns.
    EXPECT_NE(csv.find(",repair,repair_reason\r\n"), std::string::npos) << csv.substr(0, 200);
    for (const auto& row : rows) {
        // Rows start with the quoted extension and a comma, which keeps one name from matching a
        // longer one.
        const std::string needle = "\"" + win::WideToUtf8(row.plan.name) + "\",";
        const size_t at = csv.find(needle);
        ASSERT_NE(at, std::string::npos) << needle;
        const std::string csvLine = csv.substr(at, csv.find('\n', at) - at);
        // Each extension now reads as valid with zero problems, and its repair is marked not
        // needed.
        EXPECT_NE(csvLine.find("\"valid\",0,\"No Problems\""), std::string::npos) << csvLine;
        EXPECT_NE(csvLine.find("\"not needed\""), std::string::npos) << csvLine;
    }
}

TEST(AppProcess, FixSaysWhatItCouldNotRepairAndExitsTwo) {
    Installation app;
    kvtest::TempFolder out;
    // Each report form names the extension, says it was not repaired, and why.
    const struct {
        const wchar_t* file;
        const char* verdict;
    } forms[] = {
        {L"result.json", "\"repair\": \"not repaired\", \"repairReason\": \"no working program was found"},
        {L"result.txt", "\tNot repaired: no working program was found"},
        {L"result.csv", "\"not repaired\",\"no working program was found"},
    };
    // Planted anew inside the loop, since each run changes the registry and the destructor removes
    // the keys after every form.
    for (const auto& form : forms) {
        // A broken default with no sound type anywhere: cleared, and the extension needs a program.
        PlantedAssociations planted(std::vector<ExtensionPlan>{{.name = L".kvfixnoprogram", .classesDefault = L"kvfix.broken"}});
        ASSERT_TRUE(planted.Written());
        // The report form follows the file's extension; exit 2 when an extension could not be
        // repaired.
        EXPECT_EQ(app.Run(std::wstring(L"-fix ") + form.file, out.Path()), 2) << form.verdict;
        const std::string report = kvtest::ReadFileBytes(out.File(form.file));
        const size_t at = report.find(".kvfixnoprogram");
        ASSERT_NE(at, std::string::npos) << report.substr(0, 400);
        // The line from the extension name to the next newline must carry the verdict in the
        // form's own wording.
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_NE(line.find(form.verdict), std::string::npos) << line;
    }
    // An unrepaired extension leaves no history line.
    EXPECT_FALSE(HistoryHas(History(), L"a problem with extension .kvfixnoprogram"));
}

TEST(AppProcess, FixThatCannotRunChangesNothingAndSaysSoByItsExitCode) {
    Installation app;
    PlantedAssociations planted(std::vector<ExtensionPlan>{
        {.name = L".kvfixdefault", .classesDefault = L"kvfix.broken", .classesOpenWith = {L"kvfix.sound"}}});
    ASSERT_TRUE(planted.Written());
    // The value a repair would change; after every blocked run it must still read kvfix.broken.
    const ValueAfter unchanged{HKEY_CLASSES_ROOT, L".kvfixdefault", nullptr, L"kvfix.broken"};
    kvtest::TempFolder out;
    const std::wstring target = out.File(L"r.json");
    const std::wstring backups =
        win::JoinPath(win::JoinPath(win::ShellFolder(CSIDL_COMMON_APPDATA), L"Kavendor"), L"Backups");

    // Every row blocks the run before it changes anything. A row holds a label, the arguments, the
    // expected exit code, and a setup that returns its own undo. Expected codes: 8 for two paths
    // or a device name, 6 for a missing folder, 3 for another instance, 5 for a blocked data
    // folder.
    const struct Row {
        const char* label;
        std::wstring arguments;
        long code;
        // Sets the obstacle up; what it returns removes it.
        std::function<std::function<void()>()> obstacle;
    } rows[] = {
        {"two paths", L"-fix \"" + target + L"\" \"" + out.File(L"b.json") + L"\"", 8, [] { return [] {}; }},
        {"a device", L"-fix C:\\temp\\nul.json", 8, [] { return [] {}; }},
        {"no such folder", L"-fix C:\\no\\such\\folder\\r.json", 6, [] { return [] {}; }},
        {"another instance", L"-fix \"" + target + L"\"", 3,
         [] {
             // std::function needs a copyable callable, so the owned mutex is held through a
             // shared pointer; reset() in the returned callable closes it after the run.
             auto mutex = std::make_shared<win::UniqueKernelHandle>(::CreateMutexW(nullptr, TRUE, L"Kavendor"));
             return [mutex] { mutex->reset(); };
         }},
        {"data folder", L"-fix \"" + target + L"\"", 5,
         [&] {
             // Backups is removed so a plain file can take its name; the handle closes when this
             // setup returns, and only the file remains.
             kvtest::RemoveTree(backups);
             win::UniqueFileHandle blocker(::CreateFileW(backups.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                         FILE_ATTRIBUTE_NORMAL, nullptr));
             // backups is a local of the test and still alive when the returned callable runs.
             return [&] { ::DeleteFileW(backups.c_str()); };
         }},
    };
    for (const auto& row : rows) {
        // Each obstacle is set up right before its run and removed right after, so no row meets
        // another's.
        const auto remove = row.obstacle();
        EXPECT_EQ(app.Run(row.arguments), row.code) << row.label;
        remove();
        // No row may touch the registry or create the report.
        EXPECT_EQ(ValueState(unchanged), unchanged.data) << row.label;
        EXPECT_EQ(::GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << row.label;
    }
    // Without an obstacle the same repair runs.
    EXPECT_EQ(app.Run(L"-fix \"" + target + L"\""), 1);
    EXPECT_EQ(ValueState(unchanged), L"kvfix.sound");
}

TEST(AppProcess, FixPrintsItsPhasesOnlyWhenItsStarterHasAConsole) {
    Installation app;
    kvtest::TempFolder out;
    const std::wstring target = out.File(L"r.txt");
    const ExtensionPlan problem{.name = L".kvfixdefault", .classesDefault = L"kvfix.broken",
                                .classesOpenWith = {L"kvfix.sound"}};
    std::string output;
    {
        // Without a console nothing is printed, even to a stream that was handed over.
        PlantedAssociations planted(std::vector<ExtensionPlan>{problem});
        ASSERT_TRUE(planted.Written());
        ::FreeConsole();
        // FreeConsole above detached this process, so the child has no console to inherit even
        // though its output goes to a file.
        EXPECT_EQ(app.RunWithOutputStream(L"-fix \"" + target + L"\"", &output), 1);
        // Nothing at all may be written.
        EXPECT_EQ(output, "");
    }
    {
        PlantedAssociations planted(std::vector<ExtensionPlan>{problem});
        ASSERT_TRUE(planted.Written());
        // A console for this process that the child inherits; it is freed again right after the
        // run.
        ASSERT_TRUE(::AllocConsole());
        const long code = app.RunWithOutputStream(L"-fix \"" + target + L"\"", &output);
        ::FreeConsole();
        EXPECT_EQ(code, 1);
    }
    // One line per phase, in order, then the result.
    const size_t scanning = output.find("Scanning...\r\n");
    const size_t repairing = output.find("\r\nRepairing ");
    const size_t written = output.find("\r\nReport written to " + win::WideToUtf8(target) + "\r\n");
    const size_t result = output.find("\r\nRepaired ");
    // Scanning must be the very first text; the other phases follow in this order, each starting
    // on a new line.
    EXPECT_EQ(scanning, 0u) << output;
    EXPECT_NE(repairing, std::string::npos) << output;
    EXPECT_NE(written, std::string::npos) << output;
    EXPECT_NE(result, std::string::npos) << output;
    EXPECT_TRUE(scanning < repairing && repairing < written && written < result) << output;
}

}  // namespace
