/*
 * Checks that the update program's command line picks a command only when the whole line is
 * exactly one known switch, in any letter case, and gives Window otherwise; and that ForceShow and
 * Window show the window while AddTask, DeleteTask and ShutDown do not.
 */
#include <gtest/gtest.h>

#include "update/UpdateCommandLine.h"
#include "win/Strings.h"

namespace {

TEST(UpdateCommandLine, WholeLineIsOneSwitchInAnyCase) {
    struct Case {
        const wchar_t* line;
        UpdateCommand command;
    };
    // Two switches, a trailing space, a missing dash and an empty line each give Window, so
    // neither partial matches nor trimming are accepted.
    const Case cases[] = {
        {L"-AddTask", UpdateCommand::AddTask},
        {L"-ADDTASK", UpdateCommand::AddTask},
        {L"-deletetask", UpdateCommand::DeleteTask},
        {L"-ShutDown", UpdateCommand::ShutDown},
        {L"-FS", UpdateCommand::ForceShow},
        {L"-AddTask -fs", UpdateCommand::Window},
        {L"-AddTask ", UpdateCommand::Window},
        {L"AddTask", UpdateCommand::Window},
        {L"", UpdateCommand::Window},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseUpdateCommandLine(c.line), c.command) << win::WideToUtf8(c.line);
    EXPECT_TRUE(UpdateCommandShowsWindow(UpdateCommand::ForceShow));
    EXPECT_TRUE(UpdateCommandShowsWindow(UpdateCommand::Window));
    EXPECT_FALSE(UpdateCommandShowsWindow(UpdateCommand::AddTask));
    EXPECT_FALSE(UpdateCommandShowsWindow(UpdateCommand::DeleteTask));
    EXPECT_FALSE(UpdateCommandShowsWindow(UpdateCommand::ShutDown));
}

}  // namespace
