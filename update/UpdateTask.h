#pragma once
// The front-end's own weekly task "Velmora Update Version3" in the system task scheduler.
#include <windows.h>
#include <mstask.h>

#include <string>

class Scheduler;

inline constexpr wchar_t kUpdateTaskName[] = L"Velmora Update Version3";

// One weekly run on a random weekday (Sunday is bit 0) between 0:00 and 5:59, beginning `today`.
// `random` is called three times: hour (mod 6), minute (mod 60), weekday (mod 7), in that order.
TASK_TRIGGER MakeUpdateTrigger(const SYSTEMTIME& today, int (*random)());

// "-AddTask": creates the task for `programPath` with its random weekly trigger. A task that
// already has a trigger is left as it is, so installing again never adds a second weekly run.
// True when the task exists with a trigger afterwards.
bool AddUpdateTask(Scheduler& scheduler, const std::wstring& programPath);
// "-DeleteTask": deletes the task's triggers one by one, then the task. True when it is gone.
bool DeleteUpdateTask(Scheduler& scheduler);
