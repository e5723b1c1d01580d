/*
 * Builds the weekly scheduler trigger and installs or removes the front-end's task. AddUpdateTask
 * seeds rand from the clock, draws a trigger with MakeUpdateTrigger, and then either adds it to a
 * task that has none or creates the task together with it; DeleteUpdateTask removes the triggers
 * before the task.
 */
#include "update/UpdateTask.h"

#include <cstdlib>
#include <ctime>

#include "schedule/Scheduler.h"
#include "win/Paths.h"

TASK_TRIGGER MakeUpdateTrigger(const SYSTEMTIME& today, int (*random)()) {
    TASK_TRIGGER trigger{};
    trigger.cbTriggerSize = sizeof(TASK_TRIGGER);
    trigger.wBeginYear = today.wYear;
    trigger.wBeginMonth = today.wMonth;
    trigger.wBeginDay = today.wDay;
    // Draws of 13, 75 and 9 give 1:15 on bit 1 << 2, which is Tuesday.
    trigger.wStartHour = static_cast<WORD>(random() % 6);
    trigger.wStartMinute = static_cast<WORD>(random() % 60);
    trigger.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
    trigger.Type.Weekly.WeeksInterval = 1;
    trigger.Type.Weekly.rgfDaysOfTheWeek = static_cast<WORD>(1u << (random() % 7));
    return trigger;
}

namespace {
int SystemRandom() { return std::rand(); }
}  // namespace

bool AddUpdateTask(Scheduler& scheduler, const std::wstring& programPath) {
    static_assert(sizeof(TASK_TRIGGER) == 48, "the scheduler expects the 48-byte trigger record");
    // Returning early keeps an existing trigger, so a second install never moves its random time.
    if (scheduler.TaskExists(kUpdateTaskName) && scheduler.GetTriggerCount(kUpdateTaskName) > 0) return true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    TASK_TRIGGER trigger = MakeUpdateTrigger(today, &SystemRandom);
    if (scheduler.TaskExists(kUpdateTaskName)) {
        // A task without a trigger (left by an interrupted set-up) gets its weekly run.
        scheduler.AddTrigger(kUpdateTaskName, &trigger);
    } else {
        // Made and saved together with its trigger: a job never stands on disk without one.
        scheduler.CreateTask(kUpdateTaskName, win::FolderOf(programPath), L"Velmora Update", &trigger, L"");
    }
    // The result comes from the scheduler's state after the call, not from what AddTrigger or
    // CreateTask returned.
    return scheduler.GetTriggerCount(kUpdateTaskName) > 0;
}

bool DeleteUpdateTask(Scheduler& scheduler) {
    if (!scheduler.TaskExists(kUpdateTaskName)) return true;
    // Deleting from the highest index down keeps every index still to be deleted valid even if a
    // removal shifts the ones above it.
    for (int index = scheduler.GetTriggerCount(kUpdateTaskName) - 1; index >= 0; --index)
        scheduler.DeleteTrigger(kUpdateTaskName, index);
    scheduler.DeleteTask(kUpdateTaskName);
    return !scheduler.TaskExists(kUpdateTaskName);
}
