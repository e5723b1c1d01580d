// The UI test harness itself: finding, clicking, typing, reading, capturing, modal driving.
#include <gtest/gtest.h>

#include "tests/support/Png.h"
#include "tests/support/UiHarness.h"
#include "uikit/ThemeResources.h"

namespace ui = kvtest::ui;

namespace {

// Builds a real dialog-class window with an edit box and a check box, then drives each harness
// call against it.
TEST(Harness, DrivesAndCapturesARealWindow) {
    CThemeResources theme;
    // The pixel check below expects the button-face colour at a point that no child covers.
    HWND window = ::CreateWindowExW(0, L"#32770", L"Harness", WS_POPUP | WS_VISIBLE, 40, 40, 240, 120, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, window,
                                  reinterpret_cast<HMENU>(11), nullptr, nullptr);
    HWND check = ::CreateWindowExW(0, L"BUTTON", L"Tick me", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 40, 100,
                                   20, window, reinterpret_cast<HMENU>(12), nullptr, nullptr);
    ui::TypeText(edit, L"typed");
    // The typed text is polled while messages are pumped instead of being read once right after
    // typing.
    ASSERT_TRUE(ui::PumpUntil([&] { return ui::GetText(edit) == L"typed"; }));
    EXPECT_EQ(ui::FindChild(window, 12), check);
    EXPECT_EQ(ui::FindChildByText(window, L"Tick me", L"button"), check);
    EXPECT_FALSE(ui::IsChecked(check));
    ui::Click(check);
    EXPECT_TRUE(ui::IsChecked(check));
    EXPECT_EQ(ui::FindThreadWindow(::GetCurrentThreadId(), L"Harness"), window);

    // The capture shows the edit's white box on the dialog-grey background.
    auto capture = ui::CaptureWindow(window);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->GetWidth(), 240u);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // The COLORREF (red in the low byte) is rebuilt as opaque 0xAARRGGBB, matching within 2 per
    // channel; for a face of RGB(240,240,240) that is 0xFFF0F0F0. Point (200, 100) lies right of
    // the edit box (x 10 to 110) and below the check box (y 40 to 60).
    EXPECT_TRUE(kvtest::NearColor(ui::PixelOf(*capture, 200, 100),
                                  0xFF000000 | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face), 2));
    std::wstring path = ui::SaveScreenshot(window, L"harness-self-test");
    ASSERT_FALSE(path.empty());
    EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    ::DeleteFileW(path.c_str());
    ::DestroyWindow(window);
}

// The body runs its own message loop that ends only on WM_QUIT, and the driver does nothing, so
// the test expects the 200 ms deadline to end the loop; 7 shows that the body returned normally.
TEST(Harness, AModalWindowThatIsNeverAnsweredIsEndedByTheDeadline) {
    int result = ui::RunWithDriver<int>(
        [] {
            MSG msg;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
            return 7;
        },
        [](DWORD) {}, 200);
    EXPECT_EQ(result, 7);
}

}  // namespace
