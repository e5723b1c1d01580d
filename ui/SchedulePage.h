#pragma once
// Schedule: the weekly scans kept as scheduler jobs, added, edited and deleted through the
// schedule manager.
#include <string>
#include <vector>

#include "schedule/ScheduleManager.h"
#include "ui/Page.h"
#include "ui/res/ToolPages_rc.h"
#include "uikit/GlassButton.h"

class CSchedulePage : public CKVPage {
public:
    static constexpr int kMaxSchedules = 10;

    CSchedulePage() : CKVPage(IDD_SCHEDULE) {}

    // The product name the jobs are named by and the program they start; before CreatePage.
    // Without it: the program's name from the string table and the running program's file.
    void SetProduct(const std::wstring& appName, const std::wstring& programPath);

    void OnPageShown() override;
    // Reads the schedules into the list again.
    void Fill();

    // The record the page stores for the dialog's choice (hour index, minute index, days).
    ScheduleInfo MakeSchedule(int days, int hourIndex, int minuteIndex) const;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    void Layout() override;
    void UpdateButtons();
    // The manager's index of the selected line, or -1.
    int SelectedSchedule() const;
    void OnNew();
    void OnEdit();
    void OnDelete();

    CScheduleManager m_manager;
    std::wstring m_strAppName;
    std::wstring m_strProgramPath;
    std::vector<int> m_arrLineSchedules;  // line -> the manager's index
    CGlassButton m_btnNew;
    CGlassButton m_btnEdit;
    CGlassButton m_btnDelete;
};
