#pragma once
// Schedule Options (IDD_SCHEDULE_OPTIONS): the days of the week and the start time of one weekly scan.
// OK is enabled only while at least one day is checked.
#include "uikit/GlassButton.h"
#include "ui/res/ScheduleOptionsDlg_rc.h"
#include "uikit/VMDialogBase.h"

class CScheduleOptionsDlg : public CVMDialogBase {
public:
    // Check boxes in the order of the day bits: Sunday 0x01 ... Saturday 0x40.
    static constexpr int kDayIds[7] = {IDC_SCHEDOPT_SUNDAY,    IDC_SCHEDOPT_MONDAY,   IDC_SCHEDOPT_TUESDAY,
                                      IDC_SCHEDOPT_WEDNESDAY, IDC_SCHEDOPT_THURSDAY, IDC_SCHEDOPT_FRIDAY,
                                      IDC_SCHEDOPT_SATURDAY};

    explicit CScheduleOptionsDlg(HWND parent) : CVMDialogBase(IDD_SCHEDULE_OPTIONS, parent) {}

    // The dialog's fields: in before DoModal, out after OK.
    int m_nDays = 0;
    int m_nHourIndex = 2;
    int m_nMinuteIndex = 0;

    // The minute box's index for a stored minute: 0-14 -> 0, 15-29 -> 1, 30-44 -> 2, 45-59 -> 3,
    // anything else -> 0.
    static int MinuteIndex(int minute);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override;

private:
    int CheckedDays() const;
    void UpdateOk();

    CGlassButton m_btnOK;
    CGlassButton m_btnCancel;
};
