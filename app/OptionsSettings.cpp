/*
 * Reads the options from the profile and applies them: the shell hooks through CShellIntegration,
 * the start-up job through the environment's task steps, and the two exit settings written
 * straight to the profile.
 */
#include "app/OptionsSettings.h"

#include "app/ShellIntegration.h"

OptionsSettings ReadOptionsSettings(const store::CProfile& profile) {
    OptionsSettings options;
    // Any non-zero stored value counts as on; a missing value takes the default shown.
    options.rightClickScan = profile.GetInt(L"RightClickScan", 1) != 0;
    options.useUnknownHook = profile.GetInt(L"UseUnknownHook", 1) != 0;
    options.runAtSystemStart = profile.GetInt(L"RunAtSystemStart", 0) != 0;
    options.minimizeOnExit = profile.GetInt(L"MinimizeOnExit", 0) != 0;
    options.confirmExit = profile.GetInt(L"ConfirmExit", 1) != 0;
    return options;
}

void ApplyOptionsSettings(const OptionsSettings& options, const AppEnvironment& env) {
    // Needs a profile: env.profile is used without a check.
    CShellIntegration hooks(env.roots, *env.profile, env.programFolder, env.programPath, env.rightClickVerb,
                            env.wow64);
    if (options.rightClickScan)
        hooks.InstallRightClickScan();
    else
        hooks.RemoveRightClickScan();
    if (options.useUnknownHook)
        hooks.InstallUnknownFileHook();
    else
        hooks.RemoveUnknownFileHook();
    // Without task steps the start-up choice is neither applied nor saved here.
    if (env.tasks) {
        if (options.runAtSystemStart)
            env.tasks->CreateStartupTask();
        else
            env.tasks->DeleteStartupTask();
    }
    // The other three settings are not written here; the hook and task steps record them.
    env.profile->WriteInt(L"MinimizeOnExit", options.minimizeOnExit ? 1 : 0);
    env.profile->WriteInt(L"ConfirmExit", options.confirmExit ? 1 : 0);
}
