/*
 * Lets the user choose the program for one action (verb) of a file extension, from a list view of
 * candidates or from a program picked on disk. OnInitDialog builds the image lists and columns,
 * then FillCandidates adds programs in order of preference, and AddCandidate drops repeats by
 * display name so the first source wins. Each row's lParam indexes m_arrCommands, which holds the
 * command line to store; OnOK copies the selected row's command to m_strCommand before closing
 * with IDOK. Browsing resolves shortcuts, checks the program and adds it at the top; the find-new
 * button closes with IDOK and an empty command.
 */
#include "ui/ChangeAppDlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "assoc/FileExtension.h"
#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ManageStringIds.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/ComPtr.h"
#include "win/Platform.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// Program path limit of the shell and of CreateProcess (MAX_PATH with its terminator).
constexpr size_t kMaxProgramPath = MAX_PATH - 1;

// Compares only the last wcslen(suffix) characters, ignoring case; a text shorter than the suffix
// never matches.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
    const size_t length = wcslen(suffix);
    return text.size() >= length && win::EqualsNoCase(std::wstring_view(text).substr(text.size() - length), suffix);
}

// Loads a format string and fills it with one or two strings; b is empty when not given.
std::wstring Formatted(UINT id, const std::wstring& a, const std::wstring& b = {}) {
    return win::Format(fw::LoadResString(id).c_str(), a.c_str(), b.c_str());
}

// The command of a file type's default action, with its program; false when it names none.
bool DefaultProgramOf(const IFileTypeInfo& type, std::wstring& command, std::wstring& path, std::wstring& name,
                      HICON& icon) {
    // Uses the program of the type's default verb when the verb map holds it, otherwise the type's
    // own command and program.
    const auto& verbs = type.GetVerbs();
    auto found = verbs.find(type.GetDefaultVerb());
    if (found != verbs.end() && found->second) {
        command = found->second->GetCommand();
        path = found->second->GetProgramPath();
        name = found->second->GetProgramName();
        icon = found->second->GetProgramIcon();
    } else {
        command = type.GetCommand();
        path = type.GetProgramPath();
        name = type.GetProgramName();
        icon = type.GetProgramIcon();
    }
    // A type counts only when it names a program path other than "NoOpen", compared ignoring case.
    return !path.empty() && !win::EqualsNoCase(path, L"NoOpen");
}

}  // namespace

CChangeAppDlg::CChangeAppDlg(HWND parent, const IFileExtension& extension, std::wstring verb, bool scanCycleActive)
    : CVMDialogBase(IDD_CHANGE_APP, parent),
      m_extension(extension),
      m_strVerb(std::move(verb)),
      m_bScanCycleActive(scanCycleActive) {
    // The file picker is a replaceable function; OnBrowse does nothing when it is empty.
    m_fnChooseFile = &CChangeAppDlg::ChooseWithOpenDialog;
}

std::wstring CChangeAppDlg::CutProgramName(const std::wstring& name) {
    const std::wstring lower = win::ToLower(name);
    for (const wchar_t* ending : {L".exe", L".dll"}) {
        const size_t at = lower.find(ending);
        if (at != std::wstring::npos) return name.substr(0, at + 4);
    }
    return name;
}

// Quotes the program and the %1 placeholder for the opened file: C:\p\a.exe gives "C:\p\a.exe"
// "%1"; CheckProgramPath refuses quotes in the path, so they cannot break this quoting.
std::wstring CChangeAppDlg::CommandFor(const std::wstring& path) { return L"\"" + path + L"\" \"%1\""; }

// Returns an empty string when the path is acceptable, otherwise the message to show; the checks
// run from plain string tests up to opening the file.
std::wstring CChangeAppDlg::CheckProgramPath(const std::wstring& path) {
    if (path.find(L'"') != std::wstring::npos) return Formatted(IDS_CHANGE_PATH_QUOTES, path);
    // kMaxProgramPath is 259, one less than MAX_PATH to leave room for the terminator.
    if (path.size() > kMaxProgramPath) return fw::LoadResString(IDS_CHANGE_PATH_TOO_LONG);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Formatted(IDS_CHANGE_FILE_MISSING, path);
    // A folder, or any file not ending in .exe, is refused before the file is opened.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithNoCase(path, L".exe"))
        return Formatted(IDS_CHANGE_NOT_PROGRAM, path);
    // A program file starts with the executable signature.
    const win::UniqueFileHandle file{::CreateFileW(path.c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    // A file that cannot be opened for reading is treated as no program.
    if (!file) return Formatted(IDS_CHANGE_NOT_PROGRAM, path);
    char signature[2] = {};
    DWORD read = 0;
    const BOOL ok = ::ReadFile(file.get(), signature, 2, &read, nullptr);
    // A short read or any first two bytes other than 'M' and 'Z' refuse the file.
    if (!ok || read != 2 || signature[0] != 'M' || signature[1] != 'Z') return Formatted(IDS_CHANGE_NOT_PROGRAM, path);
    return {};
}

// Returns the shortcut's target path, or an empty string when neither route resolves it.
std::wstring CChangeAppDlg::ResolveShortcut(const std::wstring& path) {
    // An installer shortcut names a product and a component rather than a file.
    if (const win::UniqueModule library{win::LoadSystemLibrary(L"msi.dll")}) {
        const HMODULE msi = library.get();
        using GetShortcutTarget = UINT(WINAPI*)(LPCWSTR, LPWSTR, LPWSTR, LPWSTR);
        using GetComponentPath = int(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
        constexpr int kInstalledLocal = 3, kInstalledSource = 4;  // INSTALLSTATE_LOCAL, INSTALLSTATE_SOURCE
        auto target = reinterpret_cast<GetShortcutTarget>(
            reinterpret_cast<void*>(::GetProcAddress(msi, "MsiGetShortcutTargetW")));
        auto component = reinterpret_cast<GetComponentPath>(
            reinterpret_cast<void*>(::GetProcAddress(msi, "MsiGetComponentPathW")));
        std::wstring found;
        if (target && component) {
            // Each buffer holds a braced GUID string of 38 characters plus its terminator.
            wchar_t product[39] = {}, feature[39] = {}, componentId[39] = {};
            if (target(path.c_str(), product, feature, componentId) == ERROR_SUCCESS) {
                std::wstring buffer(32768, L'\0');
                DWORD size = static_cast<DWORD>(buffer.size());
                const int state = component(product, componentId, buffer.data(), &size);
                // Only a component installed locally or run from source counts, and only when its
                // path fit the buffer; size comes back as the path's length.
                if ((state == kInstalledLocal || state == kInstalledSource) && size < buffer.size()) {
                    buffer.resize(size);
                    found = buffer;
                }
            }
        }
        if (!found.empty()) return found;
    }
    // COM stays initialized for the lifetime of com, which covers every shell call below.
    win::ComInit com;
    win::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return {};
    auto file = link.query<IPersistFile>(IID_IPersistFile);
    if (!file || FAILED(file->Load(path.c_str(), STGM_READ))) return {};
    // Resolves with no window, search, tracking or rewrite of the shortcut; the result is not
    // checked, so the stored path is read either way.
    link->Resolve(nullptr, SLR_NO_UI | SLR_NOUPDATE | SLR_NOSEARCH | SLR_NOTRACK);
    std::wstring target(32768, L'\0');
    // Anything but S_OK, S_FALSE included, gives an empty result; SLGP_RAWPATH may leave
    // environment variables unexpanded, hence the expansion below.
    if (link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH) != S_OK) return {};
    // Trims the buffer to the characters before the first terminator.
    target.resize(wcsnlen(target.c_str(), target.size()));
    if (target.find(L'%') != std::wstring::npos) {
        std::wstring expanded(32768, L'\0');
        const DWORD length = ::ExpandEnvironmentStringsW(target.c_str(), expanded.data(), 32768);
        // The returned length counts the terminator; the expansion is used only when it fit,
        // otherwise the unexpanded path stays.
        if (length > 0 && length <= 32768) target.assign(expanded.c_str());
    }
    return target;
}

std::wstring CChangeAppDlg::ChooseWithOpenDialog(HWND owner) {
    // Generous, so that an over-long choice arrives whole and is refused with a message.
    std::wstring buffer(32768, L'\0');
    // Filter pairs end with a double terminator; only .exe files are offered.
    static const wchar_t kFilter[] = L"Executable (*.exe)\0*.exe\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;
    // A cancelled or failed dialog returns an empty path, which OnBrowse ignores.
    if (!::GetOpenFileNameW(&ofn)) return {};
    return buffer.c_str();
}

int CChangeAppDlg::Message(const std::wstring& text, UINT style) {
    // Titles every message with the application's name.
    return XMessageBox(m_hWnd, text.c_str(), fw::LoadResString(IDS_APP_NAME).c_str(), style);
}

BOOL CChangeAppDlg::OnInitDialog() {
    SetTitle(L"Change Association");
    SetClientBackground(Theme().m_clrPageBackground.ToCOLORREF());
    CVMDialogBase::OnInitDialog();
    const COLORREF accent = Gdiplus::Color(Theme().m_clrAccent).ToCOLORREF();
    for (auto [button, id] : {std::pair{&m_btnBrowse, IDC_CHANGE_BROWSE}, std::pair{&m_btnFindNew, IDC_CHANGE_FIND_NEW},
                              std::pair{&m_btnOK, static_cast<int>(IDOK)}, std::pair{&m_btnCancel, static_cast<int>(IDCANCEL)}})
        if (button->SubclassDlgItem(id, m_hWnd)) button->SetColor(accent);

    m_hList = GetDlgItem(IDC_CHANGE_LIST);
    ::SendMessageW(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                   LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    // The image lists are made before FillCandidates, whose AddCandidate appends each icon to
    // both.
    m_hLargeImages = ::ImageList_Create(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                        ILC_COLOR32 | ILC_MASK, 8, 8);
    m_hSmallImages = ::ImageList_Create(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                        ILC_COLOR32 | ILC_MASK, 8, 8);
    ::SendMessageW(m_hList, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hLargeImages));
    ::SendMessageW(m_hList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hSmallImages));
    RECT client{};
    ::GetClientRect(m_hList, &client);
    // Three columns: the name, then program path and command, which tiles show as their two extra
    // lines; only the first gets a width, the others stay 0 until the fallback below sizes one.
    for (int column = 0; column < 3; ++column) {
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_WIDTH | LVCF_TEXT;
        // The width leaves room for a vertical scroll bar.
        lvc.cx = column == 0 ? client.right - ::GetSystemMetrics(SM_CXVSCROLL) : 0;
        lvc.pszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(m_hList, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&lvc));
    }
    FillCandidates();
    // Tiles with two lines under the name: the program's file and its command line.
    if (::SendMessageW(m_hList, LVM_SETVIEW, LV_VIEW_TILE, 0) != -1) {
        LVTILEVIEWINFO info{};
        info.cbSize = sizeof info;
        info.dwMask = LVTVIM_COLUMNS | LVTVIM_TILESIZE;
        info.dwFlags = LVTVIF_FIXEDWIDTH;
        info.sizeTile.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL) - 4;
        info.cLines = 2;
        ::SendMessageW(m_hList, LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&info));
    } else {
        // Without tiles (an older list view) the program's file shows in a column of its own.
        const int width = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
        ::SendMessageW(m_hList, LVM_SETCOLUMNWIDTH, 0, width * 2 / 5);
        ::SendMessageW(m_hList, LVM_SETCOLUMNWIDTH, 1, width - width * 2 / 5);
    }
    SetDlgItemText(IDC_CHANGE_EXTENSION, m_extension.GetName());
    HICON icon = nullptr;
    const auto& verbs = m_extension.GetCurrentVerbs();
    // The icon shown is the current program's for this verb, then this executable's icon resource
    // 128, then the system application icon.
    if (auto found = verbs.find(m_strVerb); found != verbs.end() && found->second) icon = found->second->GetProgramIcon();
    if (!icon) icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
    if (!icon) icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    ::SendDlgItemMessageW(m_hWnd, IDC_CHANGE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // The first row starts selected; when the verb has a named program, that row is its current
    // program.
    if (::SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0) > 0) SelectItem(0);
    ::SetFocus(m_hList);
    // FALSE because focus was placed on the list here; TRUE would let the dialog move it.
    return FALSE;
}

void CChangeAppDlg::FillCandidates() {
    // The action's present program first.
    const auto& verbs = m_extension.GetCurrentVerbs();
    // The current program is added only when it has a name.
    if (auto found = verbs.find(m_strVerb); found != verbs.end() && found->second) {
        const IVerb& verb = *found->second;
        const std::wstring name = verb.GetProgramName();
        if (!name.empty()) AddCandidate(name, verb.GetCommand(), verb.GetProgramPath(), verb.GetProgramIcon(), false);
    }
    // The programs of the file types the extension lists for Open With.
    for (const FileTypeList* list : {&m_extension.GetUserOpenWithTypes(), &m_extension.GetClassesOpenWithTypes()}) {
        for (const auto& type : *list) {
            if (!type) continue;
            std::wstring command, path, name;
            HICON icon = nullptr;
            if (DefaultProgramOf(*type, command, path, name, icon)) AddCandidate(name, command, path, icon, false);
        }
    }
    // Its own Open With applications, then every application the system knows.
    auto addApps = [this](const OpenAppMap& apps) {
        // Apps without a program path are skipped.
        for (const auto& [key, app] : apps)
            if (app && !app->GetProgramPath().empty())
                AddCandidate(app->GetName(), app->GetCommand(), app->GetProgramPath(), app->GetProgramIcon(), false);
    };
    addApps(m_extension.GetOpenWithApps());
    // The global scan engine's list of all apps is used only when the engine exists.
    if (g_pScanEngine) addApps(g_pScanEngine->m_mapAllApps);
}

int CChangeAppDlg::FindCandidate(const std::wstring& text) const {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = text.c_str();
    // Searches every row from the start for an item whose name equals text; returns -1 when none
    // does.
    return static_cast<int>(::SendMessageW(m_hList, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(&find)));
}

int CChangeAppDlg::AddCandidate(const std::wstring& displayName, const std::wstring& command,
                                const std::wstring& programPath, HICON icon, bool atTop) {
    const std::wstring text = CutProgramName(displayName);
    // Rejects an empty name or command and any name already listed, returning -1; the name
    // compared is the cut one.
    if (text.empty() || command.empty() || FindCandidate(text) >= 0) return -1;
    int image = -1;
    if (icon) {
        // Index -1 appends the icon; both lists take each icon in the same order, so the large
        // list's index serves the small one too.
        image = ::ImageList_ReplaceIcon(m_hLargeImages, -1, icon);
        ::ImageList_ReplaceIcon(m_hSmallImages, -1, icon);
    }
    // m_arrCommands only grows, so the index stored in lParam stays valid even when a row inserted
    // at the top shifts the rows below.
    m_arrCommands.push_back(command);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    // atTop puts the row first; otherwise it goes after the last row.
    item.iItem = atTop ? 0 : static_cast<int>(::SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = static_cast<LPARAM>(m_arrCommands.size() - 1);
    item.iImage = image >= 0 ? image : I_IMAGENONE;
    const int index = static_cast<int>(::SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (index < 0) return -1;
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<wchar_t*>(programPath.c_str());
    ::SendMessageW(m_hList, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
    sub.iSubItem = 2;
    sub.pszText = const_cast<wchar_t*>(command.c_str());
    ::SendMessageW(m_hList, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
    // The tile shows columns 1 and 2, program path then command, under the name.
    UINT columns[] = {1, 2};
    LVTILEINFO tile{};
    tile.cbSize = sizeof tile;
    tile.iItem = index;
    tile.cColumns = 2;
    tile.puColumns = columns;
    ::SendMessageW(m_hList, LVM_SETTILEINFO, 0, reinterpret_cast<LPARAM>(&tile));
    return index;
}

void CChangeAppDlg::SelectItem(int index) {
    LVITEMW clear{};
    // State 0 under these mask bits, sent for item -1, clears selection and focus from every row
    // before one row gets both.
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    LVITEMW state{};
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(m_hList, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&state));
    ::SendMessageW(m_hList, LVM_ENSUREVISIBLE, index, FALSE);
}

std::vector<std::wstring> CChangeAppDlg::CandidateTexts() const {
    std::vector<std::wstring> texts;
    const int count = static_cast<int>(::SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Reads up to 519 characters of each row's name.
        wchar_t buffer[520] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = buffer;
        item.cchTextMax = 520;
        ::SendMessageW(m_hList, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        texts.emplace_back(buffer);
    }
    return texts;
}

bool CChangeAppDlg::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_CHANGE_BROWSE && notifyCode == BN_CLICKED) {
        OnBrowse();
        return true;
    }
    if (id == IDC_CHANGE_FIND_NEW && notifyCode == BN_CLICKED) {
        OnFindNewApplication();
        return true;
    }
    return CVMDialogBase::OnCommand(id, notifyCode, control);
}

void CChangeAppDlg::OnBrowse() {
    std::wstring path = m_fnChooseFile ? m_fnChooseFile(m_hWnd) : std::wstring();
    if (path.empty()) return;
    if (EndsWithNoCase(path, L".lnk")) {
        const std::wstring shortcut = path;
        path = ResolveShortcut(shortcut);
        if (path.empty()) {
            Message(Formatted(IDS_CHANGE_LNK_UNRESOLVED, shortcut), MB_OK | MB_ICONWARNING);
            return;
        }
        // A missing target is reported with the shortcut's name only when the path has no quote
        // and is short enough; other paths go on to CheckProgramPath, which names their own
        // problem.
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && path.find(L'"') == std::wstring::npos &&
            path.size() <= kMaxProgramPath) {
            Message(Formatted(IDS_CHANGE_LNK_TARGET_GONE, shortcut, path), MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // Only a path that is an existing program and can be written into a command line safely.
    const std::wstring problem = CheckProgramPath(path);
    if (!problem.empty()) {
        Message(problem, MB_OK | MB_ICONWARNING);
        return;
    }
    // The name comes from the program cache, else from the file part after the last slash or
    // backslash.
    std::wstring name = CProgramCache::GetName(path);
    if (name.empty()) {
        const size_t slash = path.find_last_of(L"\\/");
        name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    }
    const std::wstring text = CutProgramName(name);
    // A program already listed is selected rather than added a second time; a new one goes at the
    // top.
    int index = FindCandidate(text);
    if (index < 0) index = AddCandidate(name, CommandFor(path), path, CProgramCache::GetIcon(path), true);
    if (index >= 0) SelectItem(index);
    ::SetFocus(m_hList);
}

void CChangeAppDlg::OnFindNewApplication() {
    // While a scan cycle runs the user must confirm, and only the low 16 bits of the answer are
    // compared with IDYES.
    if (m_bScanCycleActive &&
        (Message(fw::LoadResString(IDS_CONFIRM_NEW_SCAN), MB_YESNO | MB_ICONQUESTION) & 0xFFFF) != IDYES)
        return;
    // Closes with IDOK but an empty m_strCommand, unlike OnOK, which never closes with an empty
    // command.
    m_strCommand.clear();
    EndDialog(IDOK);
}

void CChangeAppDlg::OnOK() {
    // Finds the first selected row, -1 when there is none.
    const int selected = static_cast<int>(::SendMessageW(m_hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected < 0) {
        Message(fw::LoadResString(IDS_SELECT_PROGRAM), MB_OK | MB_ICONINFORMATION);
        return;
    }
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = selected;
    ::SendMessageW(m_hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const size_t at = static_cast<size_t>(item.lParam);
    // An lParam outside m_arrCommands gives an empty command, which is refused the same way as no
    // selection.
    m_strCommand = at < m_arrCommands.size() ? m_arrCommands[at] : std::wstring();
    if (m_strCommand.empty()) {
        Message(fw::LoadResString(IDS_SELECT_PROGRAM), MB_OK | MB_ICONINFORMATION);
        return;
    }
    EndDialog(IDOK);
}
