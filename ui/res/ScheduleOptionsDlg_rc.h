/*
 * Plain defines for the schedule options template: an hour, separator and minute entry for the
 * time, and one control for each weekday.
 */
#pragma once
// Dialog and control ids of the schedule options dialog (ui/res/ScheduleOptionsDlg.rc).
#define IDD_SCHEDULE_OPTIONS      177
#define IDC_SCHEDOPT_TIME_CAPTION 161
#define IDC_SCHEDOPT_HOUR         162
#define IDC_SCHEDOPT_COLON        163
#define IDC_SCHEDOPT_MINUTE       164
#define IDC_SCHEDOPT_DAYS_CAPTION 165
// The weekdays run without a gap, Monday 166 through Sunday 172.
#define IDC_SCHEDOPT_MONDAY       166
#define IDC_SCHEDOPT_TUESDAY      167
#define IDC_SCHEDOPT_WEDNESDAY    168
#define IDC_SCHEDOPT_THURSDAY     169
#define IDC_SCHEDOPT_FRIDAY       170
#define IDC_SCHEDOPT_SATURDAY     171
#define IDC_SCHEDOPT_SUNDAY       172
