/*
 * Lists the current user's scheduled scans for one product and adds, edits and deletes them
 * through CScheduleManager and the Schedule Options dialog. The product name and program path come
 * from SetProduct or, when left empty, from the product settings and the running module.
 * OnInitDialog then loads the manager for the current account and that name. Fill rebuilds the
 * list box together with a line-to-job map, which SelectedSchedule uses so that Edit and Delete
 * act on the manager's index rather than on the line number. Each change that goes to the manager
 * is followed by Fill.
 */
#include "ui/SchedulePage.h"

#include "framework/ResourceString.h"
#include "schedule/AccountInfo.h"
#include "store/ProductSettings.h"
#include "ui/res/FrameStringIds.h"
#include "ui/ScheduleOptionsDlg.h"
#include "ui/ToolPageParts.h"
#include "win/Paths.h"

void CSchedulePage::SetProduct(const std::wstring& appName, const std::wstring& programPath) {
    m_strAppName = appName;
    m_strProgramPath = programPath;
}

BOOL CSchedulePage::OnInitDialog() {
    toolpage::BindButton(m_btnNew, IDC_SCHEDULE_NEW, m_hWnd);
    toolpage::BindButton(m_btnEdit, IDC_SCHEDULE_EDIT, m_hWnd);
    toolpage::BindButton(m_btnDelete, IDC_SCHEDULE_DELETE, m_hWnd);
    // Unless told otherwise: the product of "settings.xml", else the string table's name and
    // the running program's own file.
    const ProductSettings& product = GetProductSettings();
    // The name falls back twice: to the settings first, then to the string table when the settings
    // leave it empty.
    if (m_strAppName.empty()) m_strAppName = product.APPNAME;
    if (m_strAppName.empty()) m_strAppName = fw::LoadResString(IDS_APP_NAME);
    if (m_strProgramPath.empty()) {
        m_strProgramPath = win::ModuleFilePath();
        // EXENAME names a file beside this program, never a path.
        if (!product.EXENAME.empty() && product.EXENAME == win::FileNameOf(product.EXENAME) &&
            product.EXENAME.find(L':') == std::wstring::npos)
            m_strProgramPath = win::JoinPath(win::FolderOf(m_strProgramPath), product.EXENAME);
    }
    const UserAccount account = GetCurrentUserAccount();
    // The manager loads the jobs of this account for this product name, so the name has to be
    // settled before this call.
    m_manager.Load(account.m_strUserName, account.m_strDomainName, m_strAppName);
    Layout();
    Fill();
    // Returning FALSE keeps the system from giving the default control the focus.
    return FALSE;
}

void CSchedulePage::Layout() {
    using toolpage::Px;
    const int margin = Px(toolpage::kMargin), gap = Px(toolpage::kGap);
    const int buttonWidth = Px(toolpage::kButtonWidth), buttonHeight = Px(toolpage::kButtonHeight);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    // The list's top is PlaceIntro's result plus one gap.
    const int listTop = toolpage::PlaceIntro(m_hWnd, fw::LoadResString(IDS_SCHEDULE_INTRO), width) + gap;
    const int listWidth = width - 2 * margin;
    toolpage::Place(m_hWnd, IDC_SCHEDULE_LIST, margin, listTop, listWidth, Px(200));
    const int buttonTop = listTop + Px(200) + gap;
    int left = margin + listWidth - buttonWidth;
    // Buttons are placed leftwards from the list's right edge, so Delete is rightmost, then Edit,
    // then New.
    for (int id : {IDC_SCHEDULE_DELETE, IDC_SCHEDULE_EDIT, IDC_SCHEDULE_NEW}) {
        toolpage::Place(m_hWnd, id, left, buttonTop, buttonWidth, buttonHeight);
        left -= gap + buttonWidth;
    }
}

void CSchedulePage::OnPageShown() {
    // Layout and Fill run again each time the page is shown, so the page follows the current size
    // and the manager's current jobs.
    Layout();
    Fill();
}

void CSchedulePage::Fill() {
    HWND list = GetDlgItem(IDC_SCHEDULE_LIST);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    m_arrLineSchedules.clear();
    const int count = m_manager.GetCount();
    // The placeholder line gets no map entry, so selecting it gives -1 and Edit and Delete stay
    // disabled.
    if (count <= 0) {
        const std::wstring none = fw::LoadResString(IDS_NO_SCHEDULES);
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    }
    for (int index = 0; index < count; ++index) {
        std::wstring text;
        // A job whose description fails or is empty gets no line.
        if (m_manager.GetDescription(index, text) != 0 || text.empty()) continue;
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // A job without a line keeps the lines after it pointing at their own jobs.
        m_arrLineSchedules.push_back(index);
    }
    UpdateButtons();
}

int CSchedulePage::SelectedSchedule() const {
    const int line = static_cast<int>(::SendMessageW(GetDlgItem(IDC_SCHEDULE_LIST), LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives -1 when nothing is selected; that value, and any line beyond the map,
    // both give -1.
    if (line < 0 || line >= static_cast<int>(m_arrLineSchedules.size())) return -1;
    return m_arrLineSchedules[static_cast<size_t>(line)];
}

void CSchedulePage::UpdateButtons() {
    const bool selected = SelectedSchedule() >= 0;
    ::EnableWindow(GetDlgItem(IDC_SCHEDULE_EDIT), selected);
    ::EnableWindow(GetDlgItem(IDC_SCHEDULE_DELETE), selected);
}

ScheduleInfo CSchedulePage::MakeSchedule(int days, int hourIndex, int minuteIndex) const {
    ScheduleInfo info;
    info.m_nDays = days;
    // Either index can be -1 from an unselected combo box, which falls back to hour 2 and minute
    // 0; otherwise the hour index is the hour and the minute index counts quarters, so index 3
    // stores minute 45.
    info.m_nHour = hourIndex >= 0 ? hourIndex : 2;
    info.m_nMinute = minuteIndex >= 0 ? minuteIndex * 15 : 0;
    info.m_strProgram = m_strProgramPath;
    // The working folder ends in a backslash, and the job starts the program with -scan.
    info.m_strWorkingFolder = win::FolderOf(m_strProgramPath) + L"\\";
    info.m_strParameters = L"-scan";
    return info;
}

bool CSchedulePage::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_SCHEDULE_LIST:
        if (notifyCode == LBN_SELCHANGE) UpdateButtons();
        return true;
    case IDC_SCHEDULE_NEW:
        OnNew();
        return true;
    case IDC_SCHEDULE_EDIT:
        OnEdit();
        return true;
    case IDC_SCHEDULE_DELETE:
        OnDelete();
        return true;
    default:
        return CKVPage::OnCommand(id, notifyCode, control);
    }
}

void CSchedulePage::OnNew() {
    // The limit counts the manager's jobs, including any that got no line in the list.
    if (m_manager.GetCount() >= kMaxSchedules) {
        toolpage::Message(m_hWnd, IDS_SCHEDULE_LIMIT, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CScheduleOptionsDlg dialog(m_hWnd);
    // A new job starts at 02:00 with no day checked, so OK stays disabled until the user checks a
    // day.
    dialog.m_nHourIndex = 2;
    dialog.m_nMinuteIndex = 0;
    dialog.m_nDays = 0;
    if (dialog.DoModal() != IDOK) return;
    m_manager.AddSchedule(MakeSchedule(dialog.m_nDays, dialog.m_nHourIndex, dialog.m_nMinuteIndex));
    Fill();
}

void CSchedulePage::OnEdit() {
    const int index = SelectedSchedule();
    if (index < 0) return;
    ScheduleInfo info;
    if (m_manager.GetSchedule(index, info) != 0) {
        toolpage::Message(m_hWnd, IDS_SCHEDULE_EDIT_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CScheduleOptionsDlg dialog(m_hWnd);
    dialog.m_nDays = info.m_nDays;
    // A stored hour outside 0 to 23 shows as 02, and minutes are rounded down to the quarter, so a
    // job at 7:50 is saved as 7:45 if the user presses OK.
    dialog.m_nHourIndex = info.m_nHour >= 0 && info.m_nHour <= 23 ? info.m_nHour : 2;
    dialog.m_nMinuteIndex = CScheduleOptionsDlg::MinuteIndex(info.m_nMinute);
    if (dialog.DoModal() != IDOK) return;
    m_manager.UpdateSchedule(index, MakeSchedule(dialog.m_nDays, dialog.m_nHourIndex, dialog.m_nMinuteIndex));
    Fill();
}

void CSchedulePage::OnDelete() {
    const int index = SelectedSchedule();
    if (index < 0) return;
    if (toolpage::Message(m_hWnd, IDS_CONFIRM_REMOVE_ITEMS, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Fill rebuilds the line map from the manager after the deletion.
    m_manager.DeleteSchedule(index);
    Fill();
}
