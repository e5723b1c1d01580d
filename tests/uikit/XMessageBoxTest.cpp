// The message box driven as a real window: buttons, check box, Escape, countdown, disabled
// period, remembered answers, Ctrl+C, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <set>

#include "tests/support/UiHarness.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/RegKey.h"

namespace ui = kvtest::ui;

namespace {

// Resource ids for the exit question's button captions and its text. They are loaded from the
// module given as stringsInstance.
constexpr UINT kExitButtonsId = 1132;
constexpr UINT kExitQuestionId = 1133;

// The main frame's exit question.
XMessageBoxParams ExitParams() {
    // Custom buttons from the string resource, right-justified. Strings come from the test
    // program's own module, which supplies "Exit", "Minimize" and "Cancel".
    XMessageBoxParams params;
    params.customButtonsId = kExitButtonsId;
    params.layoutOptions = XMB_RIGHT_JUSTIFY_BUTTONS;
    params.stringsInstance = ::GetModuleHandleW(nullptr);
    return params;
}

// XMessageBox runs its modal loop on one thread while the driver acts from another. The driver is
// called only if a window titled "Kavendor" shows up on the box's thread. By default the text is a
// resource id.
int RunBox(const XMessageBoxParams& params, const std::function<void(HWND box)>& driver,
           const wchar_t* text = MAKEINTRESOURCEW(kExitQuestionId), UINT style = 0x01000024) {
    return ui::RunWithDriver<int>([&] { return XMessageBox(nullptr, text, L"Kavendor", style, &params); },
                                  [&](DWORD thread) {
                                      HWND box = ui::WaitForThreadWindow(thread, L"Kavendor");
                                      if (box) driver(box);
                                  });
}

TEST(XMessageBox, ExitQuestionButtonsAndCheckBox) {
    std::vector<std::wstring> captions;
    HWND focusButton = nullptr, exitButton = nullptr;
    int result = RunBox(ExitParams(), [&](HWND box) {
        // Ids 23–26 are the four custom button slots and 5555 is the check box. The fourth caption
        // is empty because the resource names only three buttons.
        for (int id : {23, 24, 25, 26, 5555}) captions.push_back(ui::GetText(ui::FindChild(box, id)));
        exitButton = ui::FindChild(box, 23);
        // Focus is tracked per thread, so it is read from the box's own thread rather than the
        // driver's.
        GUITHREADINFO info{sizeof info};
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &info);
        focusButton = info.hwndFocus;
        ui::Click(ui::FindChild(box, 5555));
        ui::Click(ui::FindChild(box, 24));
    });
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"Exit", L"Minimize", L"Cancel", L"", L"Don't ask me again"}));
    EXPECT_EQ(focusButton, exitButton);  // the first button is the default and has the focus
    // Ticking the check box adds bit 0x01000000 to the pressed button's id: 0x01000000 | 24 =
    // 0x01000018.
    EXPECT_EQ(result, 0x01000018);

    // Without the check box, Cancel returns its plain id, 25.
    EXPECT_EQ(RunBox(ExitParams(), [](HWND box) { ui::Click(ui::FindChild(box, 25)); }), 25);
}

TEST(XMessageBox, EscapeAndTheCloseBoxDoNothingAndCtrlCCopiesTheBox) {
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();
    bool openAfterEscape = false;
    std::wstring clipboard;
    int result = RunBox(ExitParams(), [&](HWND box) {
        HWND exitButton = ui::FindChild(box, 23);
        ui::PressKey(exitButton, VK_ESCAPE);
        ::PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        ::PostMessageW(box, WM_CLOSE, 0, 0);
        ::PostMessageW(exitButton, WM_CHAR, 3, 0);  // Ctrl+C, after the others in the queue
        // The messages are handled in order, so by the time the Ctrl+C text arrives, Escape and
        // both close requests have already been ignored.
        ui::WaitUntil([&] { return !(clipboard = ui::ClipboardText()).empty(); });
        openAfterEscape = ::IsWindowVisible(box) != FALSE;
        ui::Click(ui::FindChild(box, 25));
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(result, 25);
    const std::wstring dashes = L"---------------------------";
    // Dash lines frame the title, the text and the button row. Each button caption, check box
    // included, is followed by three spaces.
    EXPECT_EQ(clipboard, dashes + L"\r\nKavendor\r\n" + dashes +
                             L"\r\nDo you want to exit Kavendor, or minimize it to the system tray?\r\n" + dashes +
                             L"\r\nExit   Minimize   Cancel   Don't ask me again   \r\n" + dashes + L"\r\n");
}

TEST(XMessageBox, CountdownPressesTheDefaultButtonUnlessInterrupted) {
    XMessageBoxParams params = ExitParams();
    // The default button's caption counts down "Exit = 3", "= 2" and "= 1". The box then returns
    // its id with the top bit set: 0x80000000 | 23 = 0x80000017.
    params.timeoutSeconds = 3;
    std::vector<std::wstring> shown;
    int result = RunBox(params, [&](HWND box) {
        HWND exitButton = ui::FindChild(box, 23);
        // Polls until the button is destroyed, recording each distinct caption once.
        ui::WaitUntil([&] {
            if (!::IsWindow(exitButton)) return true;
            std::wstring text = ui::GetText(exitButton);
            if (!text.empty() && (shown.empty() || shown.back() != text)) shown.push_back(text);
            return false;
        }, 20000);
    });
    EXPECT_EQ(static_cast<unsigned>(result), 0x80000017u);
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Exit", L"Exit = 3", L"Exit = 2", L"Exit = 1"}));

    std::wstring afterClick;
    result = RunBox(params, [&](HWND box) {
        HWND exitButton = ui::FindChild(box, 23);
        ui::WaitUntil([&] { return ui::GetText(exitButton) == L"Exit = 3"; });
        // A click on the box's background stops the countdown, and the caption returns to "Exit".
        ui::Click(box, POINT{3, 3});  // the box's background
        afterClick = ui::GetText(exitButton);
        ui::Click(ui::FindChild(box, 25));
    });
    EXPECT_EQ(afterClick, L"Exit");
    EXPECT_EQ(result, 25);
}

TEST(XMessageBox, ButtonsStayDisabledForTheGivenSeconds) {
    XMessageBoxParams params = ExitParams();
    params.disabledSeconds = 1;
    bool disabledFirst = false, enabledLater = false;
    std::wstring countingTitle;
    // A quit message ends the box at once with -1 (the harness posts one when nobody answers).
    int result = ui::RunWithDriver<int>(
        [&] { return XMessageBox(nullptr, L"Nobody answers", L"Kavendor", 0x01000024, &params); }, [](DWORD) {}, 300);
    EXPECT_EQ(result, -1);
    result = ui::RunWithDriver<int>([&] { return XMessageBox(nullptr, L"Wait", L"Kavendor", 0x01000024, &params); },
                                    [&](DWORD thread) {
                                        // The title changes during the disabled period, so the box
                                        // is found by its dialog class.
                                        HWND box = ui::WaitForThreadWindow(thread, L"", L"#32770");
                                        HWND exitButton = ui::FindChild(box, 23);
                                        disabledFirst = !ui::IsEnabled(exitButton);
                                        // The title shows the remaining seconds, "Kavendor 1",
                                        // while the buttons are disabled.
                                        ui::WaitUntil([&] { return (countingTitle = ui::GetText(box)) != L"Kavendor"; });
                                        enabledLater = ui::WaitUntil([&] { return ui::IsEnabled(exitButton); });
                                        ui::Click(exitButton);
                                    });
    EXPECT_TRUE(disabledFirst);
    EXPECT_EQ(countingTitle, L"Kavendor 1");
    EXPECT_TRUE(enabledLater);
    EXPECT_EQ(result, 23);
}

TEST(XMessageBox, OnlyFourCustomButtonsAndYesNoWithoutThem) {
    XMessageBoxParams params;
    // Six captions are given, but only slots 23–26 get buttons; the check box 5555 is made as
    // well.
    wcscpy(params.customButtons, L"One\nTwo\nThree\nFour\nFive\nSix");
    std::set<int> ids;
    int result = RunBox(params, [&](HWND box) {
        for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (ui::GetClass(child) == L"Button") ids.insert(::GetDlgCtrlID(child));
        // Button "Four" returns its own id, 26.
        ui::Click(ui::FindChild(box, 26));
    }, L"Pick one");
    EXPECT_EQ(ids, (std::set<int>{23, 24, 25, 26, 5555}));
    EXPECT_EQ(result, 26);

    XMessageBoxParams plain;
    std::wstring yes, no;
    // Without custom buttons, MB_YESNO makes buttons with the standard IDYES and IDNO ids.
    result = RunBox(plain, [&](HWND box) {
        yes = ui::GetText(ui::FindChild(box, IDYES));
        no = ui::GetText(ui::FindChild(box, IDNO));
        ui::Click(ui::FindChild(box, IDNO));
    }, L"Yes or no?", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(yes, L"&Yes");  // built-in captions where the strings module has none
    EXPECT_EQ(no, L"&No");
    EXPECT_EQ(result, IDNO);
}

// The four standard icons and sounds; a style that names none keeps the question, as the
// program's questions always had it.
TEST(XMessageBox, StyleChoosesTheSystemIconAndSound) {
    // The exit-question style, a style without icon bits and the unknown bits 0x70 all fall back
    // to the question icon and sound.
    struct Case {
        const char* label;
        UINT style;
        LPCWSTR icon;
        UINT sound;
    } cases[] = {
        {"stop", MB_OK | MB_ICONERROR, IDI_HAND, MB_ICONHAND},
        {"hand", MB_OK | MB_ICONHAND, IDI_HAND, MB_ICONHAND},
        {"warning", MB_OK | MB_ICONWARNING, IDI_EXCLAMATION, MB_ICONEXCLAMATION},
        {"information", MB_OK | MB_ICONINFORMATION, IDI_ASTERISK, MB_ICONASTERISK},
        {"question", MB_YESNO | MB_ICONQUESTION, IDI_QUESTION, MB_ICONQUESTION},
        {"exit question", 0x01000024, IDI_QUESTION, MB_ICONQUESTION},
        {"no icon named", MB_OK, IDI_QUESTION, MB_ICONQUESTION},
        {"unknown icon bits", MB_OK | 0x70, IDI_QUESTION, MB_ICONQUESTION},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMessageBoxSystemIcon(c.style), c.icon) << c.label;
        EXPECT_EQ(XMessageBoxSound(c.style), c.sound) << c.label;
    }

    // What the box shows: the icon control's pixels differ between the four icons, and the exit
    // question looks as a plain question does.
    auto iconPixels = [](UINT style) {
        std::vector<Gdiplus::ARGB> pixels;
        XMessageBoxParams params;
        RunBox(params, [&](HWND box) {
            HWND icon = ui::FindChild(box, XMB_IDICON);
            // The box may be found before its icon is drawn (a loaded machine): an icon is never one
            // colour, so the pixels are taken once they show one.
            ui::WaitUntil([&] {
                pixels.clear();
                if (auto capture = icon ? ui::CaptureWindow(icon) : nullptr) {
                    for (UINT y = 0; y < capture->GetHeight(); ++y)
                        for (UINT x = 0; x < capture->GetWidth(); ++x)
                            pixels.push_back(ui::PixelOf(*capture, static_cast<int>(x), static_cast<int>(y)));
                }
                return !pixels.empty() && std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<>()) !=
                                              pixels.end();
            });
            // The low four bits hold the button type, so a Yes/No box is closed with Yes and any
            // other with OK.
            ui::Click(ui::FindChild(box, (style & 0xF) == MB_YESNO ? IDYES : IDOK));
        }, L"Icon", style);
        return pixels;
    };
    const auto stop = iconPixels(MB_OK | MB_ICONERROR);
    const auto warning = iconPixels(MB_OK | MB_ICONWARNING);
    const auto information = iconPixels(MB_OK | MB_ICONINFORMATION);
    const auto question = iconPixels(MB_YESNO | MB_ICONQUESTION);
    // The extra bits in 0x01000024 must not change the icon, so these pixels match the plain
    // question's.
    const auto exitQuestion = iconPixels(MB_YESNO | 0x01000024);
    ASSERT_FALSE(stop.empty());
    ASSERT_FALSE(question.empty());
    EXPECT_NE(stop, question);
    EXPECT_NE(warning, question);
    EXPECT_NE(information, question);
    EXPECT_NE(stop, warning);
    EXPECT_NE(stop, information);
    EXPECT_NE(warning, information);
    EXPECT_EQ(exitQuestion, question);
}

TEST(XMessageBox, ARememberedAnswerSkipsTheBox) {
    wchar_t company[64];
    // The process id makes the registry key unique to this run.
    swprintf(company, 64, L"KavendorTests\\xmb%lu", ::GetCurrentProcessId());
    XMessageBoxParams params = ExitParams();
    wcscpy(params.companyName, company);
    params.answerKey = L"ExitQuestion";
    // The answer is stored under answerKey followed by answerNumber, here "ExitQuestion4", the
    // name written below.
    params.answerNumber = 4;
    int first = RunBox(params, [&](HWND box) {
        ui::Click(ui::FindChild(box, 5555));
        ui::Click(ui::FindChild(box, 23));
    });
    EXPECT_EQ(first, 0x01000017);
    // The stored value includes the check-box bit, just like the returned one.
    EXPECT_EQ(XMessageBoxReadAnswer(company, L"ExitQuestion", 4), 0x01000017u);
    EXPECT_NE(XMessageBoxAnswerKeyPath(company).find(L"\\test_uikit.exe\\XMessageBox"), std::wstring::npos);
    // Shown no more: the answer comes back at once, no window is made.
    EXPECT_EQ(XMessageBox(nullptr, L"Again?", L"Kavendor", 0x01000024, &params), 0x01000017);
    // An answer without the check-box bit does not skip the box.
    win::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, XMessageBoxAnswerKeyPath(company), KEY_SET_VALUE), ERROR_SUCCESS);
    // 24 lacks the 0x01000000 bit, so the box is shown again.
    key.WriteDword(L"ExitQuestion4", 24);
    EXPECT_EQ(RunBox(params, [&](HWND box) { ui::Click(ui::FindChild(box, 25)); }), 25);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + company).c_str());
}

TEST(XMessageBox, AnOverLongTextStaysOnTheScreen) {
    // 3000 W's make one unbreakable word, and 400 repeats make the text far taller than the
    // screen.
    std::wstring text(3000, L'W');  // one word wider than any screen
    for (int i = 0; i < 400; ++i) text += L" many more words of an endless message";
    RECT box{}, work{};
    bool scrolls = false;
    int result = RunBox(ExitParams(), [&](HWND window) {
        ::GetWindowRect(window, &box);
        HWND message = ui::FindChild(window, XMB_IDMESSAGE);
        // A message too large for the screen is put in an Edit control, so it can scroll.
        scrolls = ui::GetClass(message) == L"Edit";
        ui::Click(ui::FindChild(window, 25));
    }, text.c_str());
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(result, 25);
    EXPECT_GE(box.left, work.left);
    EXPECT_LE(box.right, work.right);
    EXPECT_GE(box.top, work.top);
    EXPECT_LE(box.bottom, work.bottom);
    EXPECT_TRUE(scrolls);
}

}  // namespace
