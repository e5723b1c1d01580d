/*
 * Edits one weekly schedule. The caller puts the days, hour index and minute index into the public
 * fields, the dialog shows them as seven check boxes and two combo boxes, and OK writes the choice
 * back. Bit n of the day mask belongs to kDayIds[n].
 */
#include "ui/ScheduleOptionsDlg.h"

#include "uikit/ThemeResources.h"
#include "win/Strings.h"

int CScheduleOptionsDlg::MinuteIndex(int minute) {
    // Out-of-range minutes select the first entry; any other minute is rounded down to its
    // quarter, so 37 gives 37 / 15 = 2, the 30 entry.
    if (minute < 0 || minute > 59) return 0;
    return minute / 15;
}

BOOL CScheduleOptionsDlg::OnInitDialog() {
    SetTitle(L"Schedule Options");
    SetClientBackground(Theme().m_clrPageBackground.ToCOLORREF());
    CVMDialogBase::OnInitDialog();
    const COLORREF accent = Theme().m_clrAccent.ToCOLORREF();
    if (m_btnOK.SubclassDlgItem(IDOK, m_hWnd)) m_btnOK.SetColor(accent);
    if (m_btnCancel.SubclassDlgItem(IDCANCEL, m_hWnd)) m_btnCancel.SetColor(accent);

    HWND hours = GetDlgItem(IDC_SCHEDOPT_HOUR);
    // The hour box lists 00 to 23, so an hour index equals the hour.
    for (int hour = 0; hour < 24; ++hour)
        ::SendMessageW(hours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win::Format(L"%.2d", hour).c_str()));
    HWND minutes = GetDlgItem(IDC_SCHEDOPT_MINUTE);
    for (int minute = 0; minute < 60; minute += 15)
        ::SendMessageW(minutes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win::Format(L"%.2d", minute).c_str()));
    ::SendMessageW(hours, CB_SETCURSEL, static_cast<WPARAM>(m_nHourIndex), 0);
    ::SendMessageW(minutes, CB_SETCURSEL, static_cast<WPARAM>(m_nMinuteIndex), 0);
    for (int bit = 0; bit < 7; ++bit) CheckDlgButton(kDayIds[bit], (m_nDays & (1 << bit)) != 0);
    UpdateOk();
    return TRUE;
}

int CScheduleOptionsDlg::CheckedDays() const {
    int days = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (IsDlgButtonChecked(kDayIds[bit])) days |= 1 << bit;
    return days;
}

// OK stays disabled while no day box is checked.
void CScheduleOptionsDlg::UpdateOk() { ::EnableWindow(GetDlgItem(IDOK), CheckedDays() != 0); }

bool CScheduleOptionsDlg::OnCommand(int id, int notifyCode, HWND control) {
    // Any command from a day box refreshes OK and is not passed on to the base dialog.
    for (int dayId : kDayIds) {
        if (id == dayId) {
            UpdateOk();
            return true;
        }
    }
    return CVMDialogBase::OnCommand(id, notifyCode, control);
}

void CScheduleOptionsDlg::OnOK() {
    const int days = CheckedDays();
    // The mask is checked again here so that a mask of zero never leaves the dialog; the combo
    // indexes can come back as -1 when nothing is selected.
    if (days == 0) return;
    m_nDays = days;
    m_nHourIndex = static_cast<int>(::SendMessageW(GetDlgItem(IDC_SCHEDOPT_HOUR), CB_GETCURSEL, 0, 0));
    m_nMinuteIndex = static_cast<int>(::SendMessageW(GetDlgItem(IDC_SCHEDOPT_MINUTE), CB_GETCURSEL, 0, 0));
    EndDialog(IDOK);
}
