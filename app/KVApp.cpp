/*
 * The application object decides, in InitInstance, what a start of the program does. It parses the
 * command line, refuses a window-less mode early with an exit code and one line of text, and uses
 * a named mutex to find another instance. It then registers the main window class, checks
 * administrator rights, loads product settings and secures the data folders before dispatching.
 * The request then goes to install, uninstall, report, repair, export or compare, is forwarded to
 * a running window, or starts normally. Every one-shot path returns FALSE, so no message loop runs
 * and m_nExitCode carries the outcome. NormalStart builds the main frame, the global scan engine
 * and its monitor, and ExitInstance tears them down in that dependency order.
 */
#include "app/KVApp.h"

#include <commctrl.h>
#include <ole2.h>

#include "store/ProductSettings.h"
#include "app/SchedulerAppTasks.h"
#include "app/res/StringIds.h"
#include "app/res/Kavendor_rc.h"
#include "engine/Report.h"
#include "engine/ScanEngine.h"
#include "monitor/ExtensionMonitor.h"
#include "framework/ResourceString.h"
#include "ui/FrameMessages.h"
#include "ui/MainFrame.h"
#include "update/TorkWrapper.h"
#include "app/KVOptions.h"
#include "store/DBManager.h"
#include "win/Debug.h"
#include "win/FolderSecurity.h"
#include "win/Paths.h"
#include "win/Platform.h"
#include "win/Strings.h"

#include <shlwapi.h>

// Registered once at start-up. Every process registering the same name gets the same message
// number.
const UINT g_uTaskbarCreatedMessage = ::RegisterWindowMessageW(kTaskbarCreatedMessageName);

CKVApp::CKVApp() = default;
CKVApp::~CKVApp() = default;

// The first call returns the size needed, terminator included; the second returns the length
// without it. "C:\work" needs 8 and returns 7. A failed call, or a result that is not shorter than
// the buffer, gives an empty string.
std::wstring CKVApp::CurrentFolder() {
    DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    DWORD length = needed ? ::GetCurrentDirectoryW(needed, folder.data()) : 0;
    folder.resize(length < needed ? length : 0);
    return folder;
}

CKVApp& GetKVApp() { return *static_cast<CKVApp*>(fw::GetApp()); }

// Tasks are borrowed from m_pTasks, which stays null until InitInstance creates it. The registry
// roots keep their default value.
AppEnvironment CKVApp::Environment() const {
    AppEnvironment env;
    env.profile = &Profile();
    env.programFolder = m_strAppFolder;
    env.programPath = win::ModuleFilePath();
    env.rightClickVerb = fw::LoadResString(IDS_RIGHTCLICK_VERB);
    env.wow64 = win::IsWow64();
    env.tasks = m_pTasks.get();
    return env;
}

// Its class name is what a later instance's FindWindowW looks for to find this one's window.
bool CKVApp::RegisterMainWindowClass() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = m_hInstance;
    wc.hIcon = ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDI_KAVENDOR));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMainWindowClass;
    return ::RegisterClassW(&wc) != 0;
}

// IsUserAdmin is looked up at run time. A library or function that cannot be found counts as "not
// an administrator".
bool CKVApp::UserIsAdministrator() {
    using IsUserAdminFn = BOOL(WINAPI*)();
    win::UniqueModule setupapi(win::LoadSystemLibrary(L"setupapi.dll"));
    if (!setupapi) return false;
    auto isUserAdmin =
        reinterpret_cast<IsUserAdminFn>(reinterpret_cast<void*>(::GetProcAddress(setupapi.get(), "IsUserAdmin")));
    return isUserAdmin && isUserAdmin();
}

// Each Refuse helper prints one line, sets the exit code and returns FALSE, so InitInstance can
// return its result directly.
BOOL CKVApp::RefuseFix(KVFixExitCode code, const std::wstring& reason) {
    m_fixConsole.Line(L"Kavendor: " + reason + L"; nothing was repaired.");
    m_nExitCode = static_cast<int>(code);
    return FALSE;
}

BOOL CKVApp::RefuseExport(KVExportExitCode code, const std::wstring& reason) {
    m_fixConsole.Line(L"Kavendor: " + reason + L"; nothing was written.");
    m_nExitCode = static_cast<int>(code);
    return FALSE;
}

BOOL CKVApp::RefuseCompare(KVCompareExitCode code, const std::wstring& reason) {
    m_fixConsole.Line(L"Kavendor: " + reason + L"; nothing was written.");
    m_nExitCode = static_cast<int>(code);
    return FALSE;
}

// The data folder (readable by users) and its "Backups" (administrators only) are checked in that
// order. The first unusable one stops the start and is reported in the form of the requested mode.
// The call returns true when both are usable, or when there is no data folder.
bool CKVApp::SecureDataFolders(const CommandLineRequest& request) {
    const std::wstring data = CDBManager::DefaultFolder();
    if (data.empty()) return true;  // no common data folder: the databases are not opened at all
    const struct {
        std::wstring path;
        win::FolderAccess access;
    } folders[] = {{data, win::FolderAccess::UsersRead},
                   {win::JoinPath(data, L"Backups"), win::FolderAccess::AdministratorsOnly}};
    for (const auto& folder : folders) {
        const win::FolderCheck check = win::SecureAdminFolder(folder.path, folder.access);
        if (win::IsUsable(check)) continue;
        // The default reason covers any other unusable check result.
        UINT reason = IDS_DATA_FOLDER_NOT_REPAIRED;
        const wchar_t* english = L"its owner and access list cannot be reset to administrators";
        if (check == win::FolderCheck::IsLink) {
            reason = IDS_DATA_FOLDER_IS_LINK;
            english = L"it is a junction or symbolic link";
        } else if (check == win::FolderCheck::NotAFolder) {
            reason = IDS_DATA_FOLDER_NOT_FOLDER;
            english = L"a file of that name is in the way";
        } else if (check == win::FolderCheck::CannotCreate) {
            reason = IDS_DATA_FOLDER_NOT_CREATED;
            english = L"it cannot be created";
        }
        // Only one form of message is used, chosen in this order: repair, export, compare, report,
        // and otherwise a message box.
        if (request.fix) {
            RefuseFix(KVFixExitCode::DataFolderUnusable, L"the folder " + folder.path + L" is refused: " + english);
        } else if (request.Export()) {
            RefuseExport(KVExportExitCode::DataFolderUnusable, L"the folder " + folder.path + L" is refused: " + english);
        } else if (request.compare) {
            RefuseCompare(KVCompareExitCode::DataFolderUnusable, L"the folder " + folder.path + L" is refused: " + english);
        } else if (request.report) {
            WriteStandardErrorLine(L"Kavendor: the folder " + folder.path + L" is refused: " + english +
                                   L"; no report was written");
            m_nExitCode = KV_REPORT_FAILED;
        } else {
            ::MessageBoxW(nullptr,
                          win::Format(fw::LoadResString(IDS_DATA_FOLDER_REFUSED).c_str(), folder.path.c_str(),
                                      fw::LoadResString(reason).c_str())
                              .c_str(),
                          fw::LoadResString(IDS_APP_NAME).c_str(), MB_OK | MB_ICONSTOP);
        }
        return false;
    }
    return true;
}

BOOL CKVApp::InitInstance() {
    // Relative paths on the command line mean the folder the program was started in.
    const std::wstring startFolder = CurrentFolder();
    m_strAppName = fw::LoadResString(IDS_APP_NAME);
    SetRegistryKey(L"Velmora");

    // A report shows no window: each reason it cannot run is one line on the standard error
    // stream and exit code 2, never a message box or a silent success.
    const CommandLineRequest early = ParseCommandLine(m_strCommandLine);
    const bool reportMode = early.report;
    auto refuseReport = [&](const wchar_t* reason) {
        WriteStandardErrorLine(std::wstring(L"Kavendor: ") + reason + L"; no report was written");
        m_nExitCode = KV_REPORT_FAILED;
        return FALSE;
    };
    // A repair shows no window either: its phases, and each reason it cannot run, go to the
    // console of whoever started it (when there is one), and its exit code says the rest.
    const bool fixMode = early.fix;
    if (fixMode) {
        // The result of Attach is not checked: without a console, Line prints nothing, and the
        // exit code still carries the outcome.
        m_fixConsole.Attach();
        if (!early.fixRefusal.empty()) return RefuseFix(KVFixExitCode::ArgumentRefused, early.fixRefusal);
    }
    // An export likewise; it only reads the registry, so like a report it may run beside a window.
    const bool exportMode = early.Export();
    if (exportMode) {
        m_fixConsole.Attach();
        if (!early.exportRefusal.empty()) return RefuseExport(KVExportExitCode::ArgumentRefused, early.exportRefusal);
    }
    // A compare likewise: it reads the registry and writes only its report.
    const bool compareMode = early.compare;
    if (compareMode) {
        m_fixConsole.Attach();
        if (!early.compareRefusal.empty())
            return RefuseCompare(KVCompareExitCode::ArgumentRefused, early.compareRefusal);
    }

    HWND runningInstance = nullptr;
    const std::wstring mutexName = fw::LoadResString(IDS_MUTEX_NAME);
    // The mutex is created already owned. When another process made it first, the handle is
    // released in every branch below. Otherwise this instance holds it until it ends.
    m_hInstanceMutex.reset(::CreateMutexW(nullptr, TRUE, mutexName.c_str()));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Two repairs, or a repair beside a window whose monitor would take its writes for
        // another program's, must never run together.
        if (fixMode) {
            m_hInstanceMutex.reset();
            return RefuseFix(KVFixExitCode::AnotherInstance, L"another instance of Kavendor is running");
        }
        // When a window is found, a report, export or compare still goes on, because its branch
        // below returns before the forwarding. Without a window, the mutex belongs to another
        // window-less run or an installation, and each mode is refused.
        runningInstance = ::FindWindowW(kMainWindowClass, nullptr);
        m_hInstanceMutex.reset();
        if (!runningInstance) {
            if (reportMode) return refuseReport(L"another instance (a report or an installation) is running");
            if (exportMode)
                return RefuseExport(KVExportExitCode::AnotherInstance,
                                    L"another instance (a report, repair or installation) is running");
            if (compareMode)
                return RefuseCompare(KVCompareExitCode::AnotherInstance,
                                     L"another instance (a report, repair or installation) is running");
            // A window request with no window to forward to ends without a message.
            return FALSE;
        }
    }

    if (!RegisterMainWindowClass()) {
        if (fixMode) return RefuseFix(KVFixExitCode::CannotRun, L"the program's window class could not be registered");
        if (reportMode) return refuseReport(L"the program's window class could not be registered");
        if (exportMode) return RefuseExport(KVExportExitCode::CannotRun, L"the program's window class could not be registered");
        if (compareMode)
            return RefuseCompare(KVCompareExitCode::CannotRun, L"the program's window class could not be registered");
        return FALSE;
    }

    // An instance that ends here (forwarding, a report, install mode) releases COM and OLE before
    // its exit; a started program keeps them until ExitInstance. Left initialized, the exit runs
    // their detach code with their threads already gone.
    auto ole = std::make_unique<win::OleSession>();
    INITCOMMONCONTROLSEX controls{8, 0xFF};
    ::InitCommonControlsEx(&controls);

    // Each window-less mode gets its own code; a window request gets a message box instead.
    if (!UserIsAdministrator()) {
        if (reportMode) return refuseReport(L"the report needs administrator rights");
        if (fixMode) return RefuseFix(KVFixExitCode::NotAdministrator, L"the repair needs administrator rights");
        if (exportMode) return RefuseExport(KVExportExitCode::NotAdministrator, L"the export needs administrator rights");
        if (compareMode)
            return RefuseCompare(KVCompareExitCode::NotAdministrator, L"the compare needs administrator rights");
        ::MessageBoxW(nullptr, fw::LoadResString(IDS_ADMIN_REQUIRED).c_str(), fw::LoadResString(IDS_APP_NAME).c_str(),
                      MB_OK);
        return FALSE;
    }

    // From here on the current directory is the program folder. That is why relative paths on the
    // command line are joined to startFolder instead.
    m_strAppFolder = win::FolderOf(win::ModuleFilePath());
    ::SetCurrentDirectoryW(m_strAppFolder.c_str());

    // The settings come from "settings.xml" beside the program, with the AffiliateID profile value
    // ("0" when unset) passed along.
    GetProductSettings() = LoadSettingsXml(win::JoinPath(m_strAppFolder, L"settings.xml"),
                                           GetProfileString(L"AffiliateID", L"0"));

    const ProductSettings& product = GetProductSettings();
    // Created before any mode runs, so Environment hands the modes a non-null task object from
    // here on.
    m_pTasks = std::make_unique<CSchedulerAppTasks>(product.APPNAME, product.EXENAME, m_strAppFolder, Profile());

    CommandLineRequest request = ParseCommandLine(m_strCommandLine);

    // Everything but the uninstaller's call reads or writes the data folder: it must be the
    // administrators' before anything in it is trusted.
    if (!request.uninstall && !SecureDataFolders(request)) return FALSE;

    // Install and uninstall end here and leave m_nExitCode as it was.
    if (request.install) {
        RunInstallMode(Environment());
        return FALSE;
    }
    if (request.uninstall) {
        RunUninstallMode(Environment());
        return FALSE;
    }
    if (request.report) {
        // A scan without any window, whatever instance may be running.
        std::wstring path = request.reportPath;
        // A relative report path means the start folder, not the program folder that is now
        // current.
        if (::PathIsRelativeW(path.c_str())) path = win::JoinPath(startFolder, path);
        m_nExitCode = RunHeadlessReport(path);
        return FALSE;
    }
    if (request.fix) {
        std::wstring path = request.fixReportPath;
        // An empty path means no report file, so it is joined only when one is given.
        if (!path.empty() && ::PathIsRelativeW(path.c_str())) path = win::JoinPath(startFolder, path);
        m_nExitCode = static_cast<int>(RunFixMode(path, m_fixConsole));
        return FALSE;
    }
    if (request.Export()) {
        std::wstring path = request.exportPath;
        if (::PathIsRelativeW(path.c_str())) path = win::JoinPath(startFolder, path);
        // A snapshot request gives the JSON snapshot; otherwise it is the default-associations
        // export.
        const KVExportKind kind = request.snapshot ? KVExportKind::Snapshot : KVExportKind::DefaultAssociations;
        m_nExitCode = static_cast<int>(RunExportMode(kind, path, m_fixConsole));
        return FALSE;
    }
    if (request.compare) {
        std::wstring snapshot = request.compareSnapshotPath;
        if (::PathIsRelativeW(snapshot.c_str())) snapshot = win::JoinPath(startFolder, snapshot);
        std::wstring report = request.compareReportPath;
        if (!report.empty() && ::PathIsRelativeW(report.c_str())) report = win::JoinPath(startFolder, report);
        m_nExitCode = static_cast<int>(RunCompareMode(snapshot, report, m_fixConsole));
        return FALSE;
    }
    // A second instance with a window already running hands its request over and ends.
    if (runningInstance) {
        Forward(runningInstance, request);
        return FALSE;
    }
    // With no window running there is nothing to shut down.
    if (request.shutdown) return FALSE;
    const BOOL started = NormalStart(std::move(request));
    // The OLE session is kept only when the main window exists; otherwise it is released on
    // return.
    if (started) m_pOleSession = std::move(ole);
    return started;
}

// Sends the extension with WM_COPYDATA, with its terminator counted, so ".pdf" is (4 + 1) × 2 = 10
// bytes. SendMessageW waits for the other window, so the string stays alive while it is read. A
// scan without an extension uses WM_SHOW_AND_SCAN, a shutdown is posted without waiting, and
// anything else restores the window and brings it to the front.
void CKVApp::Forward(HWND runningInstance, const CommandLineRequest& request) const {
    if (request.scan) {
        if (!request.extension.empty()) {
            COPYDATASTRUCT data{};
            data.dwData = 0;
            data.cbData = static_cast<DWORD>((request.extension.size() + 1) * sizeof(wchar_t));
            data.lpData = const_cast<wchar_t*>(request.extension.c_str());
            ::SendMessageW(runningInstance, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        } else {
            ::SendMessageW(runningInstance, WM_SHOW_AND_SCAN, 0, 0);
        }
    } else if (request.shutdown) {
        ::PostMessageW(runningInstance, WM_REMOTE_CLOSE, 0, 0);
    } else {
        ::ShowWindow(runningInstance, SW_SHOW);
        ::SendMessageW(runningInstance, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::SetForegroundWindow(runningInstance);
    }
}

BOOL CKVApp::NormalStart(CommandLineRequest request) {
    m_bPromptForEmailPending = 1;
    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainWnd = m_pMainFrame.get();

    // The engine is given the frame before the frame's window is created; it is deleted in
    // ExitInstance, or below if creation fails.
    g_pScanEngine = new CKVScanEngine(m_pMainFrame.get());
    auto monitor = std::make_unique<CExtensionMonitor>();
    CExtensionMonitor* pMonitor = monitor.get();
    // Without its watchers the monitor reports nothing; the program still scans and repairs.
    if (!g_pScanEngine->AttachMonitor(std::move(monitor)))
        win::DebugOut(L"The association monitor could not watch the registry\n");

    // The stored value wins, and the member's current value is the default.
    m_bMonitorEnabled = GetProfileInt(L"MONITOR", m_bMonitorEnabled);
    if (m_bMonitorEnabled) {
        g_pScanEngine->m_bReportChanges = 1;
        pMonitor->SetEnabled(1);
    }

    // An extension left by the installer is used only when the command line asked for no scan. It
    // is cleared first, so the next start does not scan it again.
    if (!request.scan) {
        const std::wstring searched = GetProfileString(L"SearchedExtension", L"");
        if (!searched.empty()) {
            WriteProfileString(L"SearchedExtension", L"");
            request.extension = searched;
            request.scan = true;
        }
    }

    // Both counters go up by one on every normal start.
    m_nRunCount = GetProfileInt(L"RunCount", 0) + 1;
    WriteProfileInt(L"RunCount", m_nRunCount);
    m_nRunCountReg = GetProfileInt(L"RunCountReg", 0) + 1;
    WriteProfileInt(L"RunCountReg", m_nRunCountReg);

    MainFrameAppLinks links;
    if (!GetProductSettings().APPNAME.empty()) links.appName = GetProductSettings().APPNAME;
    // Each opening of the options builds a fresh Environment.
    links.showOptions = [this](HWND owner) {
        const AppEnvironment env = Environment();
        CKVOptions options(env, owner);
        options.DoModal();
    };
    links.isMonitorEnabled = [this] { return m_bMonitorEnabled != 0; };
    links.setMonitorEnabled = [this](bool enabled) { m_bMonitorEnabled = enabled ? 1 : 0; };
    links.runUpdateCheck = [] { RunUpdatesWithLibraryWindow(CTorkWrapper::CommonLibraryPath()); };
    m_pMainFrame->SetAppLinks(std::move(links));
    // On failure the engine is deleted here, because no ExitInstance runs to do it.
    if (!m_pMainFrame->Create()) {
        // No message loop and no ExitInstance follow: the engine goes here.
        delete g_pScanEngine;
        g_pScanEngine = nullptr;
        m_pMainWnd = nullptr;
        return FALSE;
    }
    // "-tray" keeps the window hidden, unless a scan is also asked for; a scan always shows it.
    if (!request.tray || request.scan) {
        ::ShowWindow(m_pMainFrame->m_hWnd, SW_SHOW);
        ::UpdateWindow(m_pMainFrame->m_hWnd);
    }
    if (request.scan) m_pMainFrame->StartScan(request.extension);
    return TRUE;
}

// The engine goes first so that its threads stop while the frame still exists, then the frame,
// then COM and OLE. The monitor flag is saved as 0 or 1.
int CKVApp::ExitInstance() {
    // The engine's destructor stops its worker threads before the window goes.
    delete g_pScanEngine;
    g_pScanEngine = nullptr;
    WriteProfileInt(L"MONITOR", m_bMonitorEnabled ? 1 : 0);
    m_pMainWnd = nullptr;
    m_pMainFrame.reset();
    m_pOleSession.reset();
    return fw::CWinApp::ExitInstance();
}
