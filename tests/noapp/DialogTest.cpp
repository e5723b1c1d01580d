/*
 * Runs the handler application's Main on the test thread with a recording launcher in place of
 * real program starts. Meanwhile a driver thread finds its dialog, records what the dialog shows
 * and plays one action. Table-driven cases check which launch, if any, follows from the command
 * line, the InstallPath value and the user's choice. A layout check measures every visible control
 * of the shown dialog against its text and neighbours, and a last test inspects the module's icon,
 * bitmap and manifest resources.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "noapp/NoApp.h"
#include "noapp/res/resource.h"
#include "tests/noapp/DialogDriver.h"
#include "tests/support/RegistrySandbox.h"
#include "win/RegKey.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

using kvtest::RegistrySandbox;
using noapptest::DialogAction;

namespace {

// The only key whose InstallPath the handler reads; the test below shows that values in its parent
// or in a same-named child key are ignored.
const wchar_t kProfileKey[] = L"Software\\Velmora\\Kavendor";

// Defaulted equality lets whole vectors of calls be compared with EXPECT_EQ.
struct LaunchCall {
    std::wstring kind;  // "open" (the main program) or "run" (the Open With dialog)
    std::wstring file;
    std::wstring parameters;
    bool operator==(const LaunchCall&) const = default;
};

// Lets gtest print a readable call when a comparison fails.
std::ostream& operator<<(std::ostream& out, const LaunchCall& call) {
    return out << win::WideToUtf8(call.kind + L" [" + call.file + L"] [" + call.parameters + L"]");
}

// Records each request instead of starting anything and reports success, so the handler goes on as
// if the launch worked.
class CRecordingLauncher : public INoAppLauncher {
public:
    bool Open(const std::wstring& file, const std::wstring& parameters) override {
        m_calls.push_back({L"open", file, parameters});
        return true;
    }
    bool Run(const std::wstring& file, const std::wstring& parameters) override {
        m_calls.push_back({L"run", file, parameters});
        return true;
    }
    std::vector<LaunchCall> m_calls;
};

// Filled by the driver thread and read only after that thread is joined.
struct HandlerRun {
    bool dialogSeen = false;
    bool dialogClosed = false;
    std::wstring shownName;
    bool kavendorChecked = false;
    bool windowsChecked = false;
    bool hasIcon = false;
    std::vector<LaunchCall> calls;
};

// Runs the handler in this thread, as its process would, with the dialog played by a helper thread.
HandlerRun RunHandler(const RegistrySandbox& sandbox, const std::wstring& commandLine, DialogAction action,
                      const std::function<void(HWND)>& inspect = {}) {
    // All of these locals are captured by reference by the driver thread, which is joined before
    // they go out of scope.
    HandlerRun run;
    CRecordingLauncher launcher;
    CNoApp app;
    app.SetProfileRoot(sandbox.User());
    app.SetLauncher(&launcher);

    const DWORD threadId = ::GetCurrentThreadId();
    std::atomic<bool> finished{false};
    std::thread driver([&] {
        HWND dialog = nullptr;
        while (!finished && !dialog) {
            // The process id is passed as 0 because a nonzero thread id alone selects the dialog
            // of the thread running Main.
            dialog = noapptest::FindHandlerDialog(0, threadId);
            if (!dialog) ::Sleep(20);
        }
        // Main returned without showing a dialog, as in the cases with no extension or no file
        // name.
        if (!dialog) return;
        run.dialogSeen = true;
        run.shownName = noapptest::ControlText(dialog, IDC_FILENAME);
        run.kavendorChecked = ::SendMessageW(::GetDlgItem(dialog, IDC_USE_KAVENDOR), BM_GETCHECK, 0, 0) == BST_CHECKED;
        run.windowsChecked = ::SendMessageW(::GetDlgItem(dialog, IDC_USE_WINDOWS), BM_GETCHECK, 0, 0) == BST_CHECKED;
        // Both the big and the small icon must be set.
        run.hasIcon = ::SendMessageW(dialog, WM_GETICON, ICON_BIG, 0) != 0 &&
                      ::SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0) != 0;
        if (inspect) inspect(dialog);
        noapptest::PlayAction(dialog, action);
        // Up to 10 seconds for Main to return after the action.
        run.dialogClosed = noapptest::WaitFor([&] { return finished.load(); }, 10000);
        // A dialog the action did not close is ended so that the test can report it.
        if (!run.dialogClosed) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // Blocks for as long as the dialog is shown, or returns at once when the handler decides
    // without one.
    app.Main(::GetModuleHandleW(nullptr), commandLine.c_str(), SW_SHOWNORMAL);
    // Setting finished both ends the driver's search when no dialog ever appeared and satisfies
    // its WaitFor when one did.
    finished = true;
    driver.join();
    // Copied after the join, so no launch is recorded concurrently.
    run.calls = launcher.m_calls;
    return run;
}

// An empty installPath means InstallPath is not written at all, while an empty string is written
// as an empty value.
struct RunCase {
    const char* label;
    std::wstring commandLine;
    std::optional<std::wstring> installPath;
    DialogAction action;
    bool dialog;
    std::wstring shownName;
    std::vector<LaunchCall> calls;
};

// The main program gets the file in quotes and Open With gets it unquoted after the rundll32 entry
// point. A missing, empty, folder or non-program InstallPath leads to no launch even after the
// first choice, while an upper-case .EXE still runs. A name without an extension goes straight to
// Open With with no dialog, and an empty command line or a folder starts nothing.
TEST(NoAppDialog, StartsWhatTheUserChose) {
    const std::wstring mainProgram = L"C:\\Program Files\\Kavendor\\Kavendor.exe";
    const std::wstring openWith = CNoApp::OpenWithProgram();
    const std::wstring file = L"C:\\my docs\\report 1.abc";
    const std::wstring openWithFile = L"shell32.dll,OpenAs_RunDLL " + file;
    const std::wstring quotedFile = L"\"" + file + L"\"";
    std::vector<RunCase> cases = {
        {"first choice", file, mainProgram, DialogAction::ChooseKavendor, true, L"report 1.abc",
         {{L"open", mainProgram, quotedFile}}},
        {"second choice", file, mainProgram, DialogAction::ChooseWindows, true, L"report 1.abc",
         {{L"run", openWith, openWithFile}}},
        {"cancel", file, mainProgram, DialogAction::Cancel, true, L"report 1.abc", {}},
        {"close box", file, mainProgram, DialogAction::CloseBox, true, L"report 1.abc", {}},
        {"no InstallPath", file, std::nullopt, DialogAction::ChooseKavendor, true, L"report 1.abc", {}},
        {"empty InstallPath", file, L"", DialogAction::ChooseKavendor, true, L"report 1.abc", {}},
        {"InstallPath names a document", file, L"C:\\docs\\notes.txt", DialogAction::ChooseKavendor, true,
         L"report 1.abc", {}},
        {"InstallPath names a folder", file, L"C:\\Program Files\\Kavendor", DialogAction::ChooseKavendor, true,
         L"report 1.abc", {}},
        {"InstallPath in upper case", file, L"C:\\KV\\KAVENDOR.EXE", DialogAction::ChooseKavendor, true,
         L"report 1.abc", {{L"open", L"C:\\KV\\KAVENDOR.EXE", quotedFile}}},
        {"no extension", L"C:\\docs\\README", mainProgram, DialogAction::ChooseKavendor, false, L"",
         {{L"run", openWith, L"shell32.dll,OpenAs_RunDLL C:\\docs\\README"}}},
        {"name ending with a dot", L"C:\\docs\\notes.", mainProgram, DialogAction::ChooseKavendor, false, L"",
         {{L"run", openWith, L"shell32.dll,OpenAs_RunDLL C:\\docs\\notes."}}},
        {"empty command line", L"", mainProgram, DialogAction::ChooseKavendor, false, L"", {}},
        {"folder without a file name", L"C:\\docs\\", mainProgram, DialogAction::ChooseKavendor, false, L"", {}},
    };
    for (const auto& c : cases) {
        // A fresh sandbox for each case, so an InstallPath from an earlier case cannot leak into
        // the next one.
        RegistrySandbox sandbox;
        if (c.installPath) RegistrySandbox::SetString(sandbox.User(), kProfileKey, L"InstallPath", *c.installPath);
        HandlerRun run = RunHandler(sandbox, c.commandLine, c.action);
        EXPECT_EQ(run.dialogSeen, c.dialog) << c.label;
        EXPECT_EQ(run.calls, c.calls) << c.label;
        if (c.dialog) {
            EXPECT_TRUE(run.dialogClosed) << c.label;
            EXPECT_EQ(run.shownName, c.shownName) << c.label;
            // Whatever the action, the dialog opens with the first choice selected and the second
            // one cleared.
            EXPECT_TRUE(run.kavendorChecked) << c.label;
            EXPECT_FALSE(run.windowsChecked) << c.label;
            EXPECT_TRUE(run.hasIcon) << c.label;
        }
    }
}

TEST(NoAppDialog, ReadsInstallPathFromTheProgramsProfileKey) {
    RegistrySandbox sandbox;
    // A value elsewhere is not the handler's.
    RegistrySandbox::SetString(sandbox.User(), L"Software\\Velmora", L"InstallPath", L"C:\\wrong.exe");
    RegistrySandbox::SetString(sandbox.User(), L"Software\\Velmora\\Kavendor\\Kavendor", L"InstallPath",
                               L"C:\\wrong2.exe");
    HandlerRun run = RunHandler(sandbox, L"C:\\a.abc", DialogAction::ChooseKavendor);
    EXPECT_TRUE(run.calls.empty());

    win::RegKey key;
    ASSERT_EQ(key.Create(sandbox.User(), kProfileKey, KEY_WRITE), ERROR_SUCCESS);
    // Only a string names the program; other types are not run.
    DWORD number = 5;
    // A DWORD stored under the right name is not taken as a path, so nothing is launched.
    ASSERT_EQ(key.WriteRaw(L"InstallPath", REG_DWORD, &number, sizeof(number)), ERROR_SUCCESS);
    run = RunHandler(sandbox, L"C:\\a.abc", DialogAction::ChooseKavendor);
    EXPECT_TRUE(run.calls.empty());

    ASSERT_EQ(key.WriteString(L"InstallPath", L"C:\\K\\Kavendor.exe"), ERROR_SUCCESS);
    run = RunHandler(sandbox, L"C:\\a.abc", DialogAction::ChooseKavendor);
    // The path of the file handed to the main program is quoted, the same as with spaces in it.
    EXPECT_EQ(run.calls, (std::vector<LaunchCall>{{L"open", L"C:\\K\\Kavendor.exe", L"\"C:\\a.abc\""}}));
}

// ---- the dialog template as the resource compiler laid it out ----

// What a user would see wrong in the shown dialog: a control outside the dialog, two controls on
// top of each other, or a text that does not fit its control in the dialog's font.
std::vector<std::string> LayoutFaults(HWND dialog) {
    std::vector<std::string> faults;
    RECT client{};
    ::GetClientRect(dialog, &client);
    struct Control {
        HWND hwnd;
        RECT rect;
        std::wstring text;
    };
    std::vector<Control> controls;
    // Children are visited in z-order, and only visible ones are measured.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child)) continue;
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        controls.push_back({child, rect, L""});
        wchar_t text[512] = L"";
        ::GetWindowTextW(child, text, 512);
        controls.back().text = text;
    }
    auto label = [](const Control& c) { return "\"" + win::WideToUtf8(c.text) + "\""; };
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        RECT inside{};
        ::IntersectRect(&inside, &c.rect, &client);
        // A control lying wholly inside the client area intersects it in exactly its own
        // rectangle; any difference means part of it sticks out.
        if (!::EqualRect(&inside, &c.rect)) faults.push_back(label(c) + " reaches outside the dialog");
        // Starting j at i + 1 tests each pair once, so an overlap is reported once.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT overlap{};
            if (::IntersectRect(&overlap, &c.rect, &controls[j].rect))
                faults.push_back(label(c) + " overlaps " + label(controls[j]));
        }
        wchar_t className[32] = L"";
        ::GetClassNameW(c.hwnd, className, 32);
        const LONG style = ::GetWindowLongW(c.hwnd, GWL_STYLE);
        // Static styles up to SS_RIGHT are the left, centred and right text kinds; icons, frames
        // and other statics are not measured.
        const bool isStaticText = win::EqualsNoCase(className, L"Static") && (style & SS_TYPEMASK) <= SS_RIGHT;
        const bool isButton = win::EqualsNoCase(className, L"Button");
        if (c.text.empty() || (!isStaticText && !isButton)) continue;
        HDC dc = ::GetDC(c.hwnd);
        // Measures in the control's own font, which differs from the DC's default.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(c.hwnd, WM_GETFONT, 0, 0)));
        int width = c.rect.right - c.rect.left;
        // A check box or radio button draws its mark and a gap before the text.
        const LONG kind = style & BS_TYPEMASK;
        if (isButton && kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON) width -= ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
        // With DT_CALCRECT and DT_WORDBREAK the width stays fixed and the height grows to fit; a
        // single word wider than the control pushes right past the width.
        RECT needed{0, 0, width, 0};
        ::DrawTextW(dc, c.text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | (isButton ? 0 : DT_NOPREFIX));
        ::SelectObject(dc, old);
        ::ReleaseDC(c.hwnd, dc);
        // For example, a label 120 wide and 16 high whose text wraps to two 16-pixel lines needs
        // 32, and is reported.
        if (needed.right > width || needed.bottom > c.rect.bottom - c.rect.top)
            faults.push_back(label(c) + " does not fit: needs " + std::to_string(needed.right) + " x " +
                             std::to_string(needed.bottom) + ", has " + std::to_string(width) + " x " +
                             std::to_string(c.rect.bottom - c.rect.top));
    }
    return faults;
}

// The inspection runs on the driver thread while the dialog is shown and before Cancel closes it;
// the faults are reported only after the run returns.
TEST(NoAppDialog, ShownDialogFitsItsTexts) {
    RegistrySandbox sandbox;
    RegistrySandbox::SetString(sandbox.User(), kProfileKey, L"InstallPath", L"C:\\Program Files\\Kavendor\\Kavendor.exe");
    std::vector<std::string> faults;
    HandlerRun run = RunHandler(sandbox, L"C:\\docs\\report.abc", DialogAction::Cancel,
                                [&](HWND dialog) { faults = LayoutFaults(dialog); });
    ASSERT_TRUE(run.dialogSeen);
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

// Checks the resources linked into the running test module itself.
TEST(NoAppProgramResources, IconBitmapVersionAndManifest) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON), nullptr);
    win::UniqueGdiObject bitmap(::LoadImageW(module, MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    ASSERT_NE(::GetObjectW(bitmap.get(), sizeof(info), &info), 0);
    EXPECT_GT(info.bmWidth, 0);

    HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // The string is sized by SizeofResource, so the manifest needs no terminating zero.
    std::string text(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                     ::SizeofResource(module, manifest));
    // asInvoker means the program starts without asking to run elevated, and the second check
    // requires version 6 of the common controls.
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
