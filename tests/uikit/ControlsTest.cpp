// The toolkit's controls as real windows: glass and image buttons, labels, link fields, the
// animation, the page base and the pop-up dialog base.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "tests/support/Png.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiHarness.h"
#include "uikit/Animation.h"
#include "uikit/BaseDlg.h"
#include "uikit/GlassButton.h"
#include "uikit/ImageButton.h"
#include "uikit/LinkField.h"
#include "uikit/ThemeGroup.h"
#include "uikit/ThemeLabel.h"
#include "uikit/ThemeResources.h"
#include "uikit/VMDialogBase.h"

using namespace Gdiplus;
namespace ui = kvtest::ui;
using kvtest::NearColor;

namespace {

// Resource ids of the dialog templates passed to CBaseDlg::Create and to the CVMDialogBase
// constructor.
constexpr UINT kPageTemplate = 200;
constexpr UINT kPopupTemplate = 201;

// A plain top-level window that reflects its children's notifications.
class CHost : public fw::CWindow {
public:
    // Every WM_LINK_CLICKED wParam in arrival order, so a test can check both which ids arrived
    // and how many.
    std::vector<WPARAM> linkClicks;
    // Registers the class with a white stock brush and opens a visible, borderless popup at (20,
    // 20). WS_CLIPCHILDREN keeps the host's own background painting out of the children's areas.
    // Returns false if either step fails, and SetUp turns that into a fatal assertion.
    bool Create(int width = 400, int height = 200) {
        WNDCLASSEXW wc{};
        wc.lpszClassName = L"KvToolkitTestHost";
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        if (!RegisterWindowClass(wc)) return false;
        return CreateEx({.className = wc.lpszClassName,
                         .title = L"host",
                         .style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                         .rect = fw::RectAt(20, 20, width, height)});
    }

protected:
    // Records link notifications, then still passes every message, WM_LINK_CLICKED included, to
    // the default procedure so the window otherwise behaves as usual.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LINK_CLICKED) linkClicks.push_back(wParam);
        return DefaultProc(message, wParam, lParam);
    }
};

// Each test gets a new host created at a fixed 96 DPI, so pixel offsets and font sizes stay
// predictable. m_theme is declared before m_host and so is constructed first. TearDown calls
// OverrideSystemDpi(0) and clears the skin image folder, so no test's DPI or folder setting
// carries into the next.
class Controls : public testing::Test {
protected:
    void SetUp() override {
        // Set before the host is created, so the host and every child are created at 96 DPI.
        fw::OverrideSystemDpi(96);
        ASSERT_TRUE(m_host.Create());
    }
    void TearDown() override {
        fw::OverrideSystemDpi(0);
        SetSkinImageFolder(L"");
    }
    // A pixel of a child as the host shows it.
    ARGB ChildPixel(HWND child, int x, int y) {
        // A new capture is taken on every call and no picture is reused, so a read after
        // EnableWindow or a mouse move sees the host as it is at that moment.
        auto capture = ui::CaptureWindow(m_host.m_hWnd);
        // The child's rectangle in the host's client coordinates; x and y are offsets from the
        // child's top-left corner.
        RECT rect = ui::RectInParent(child);
        return ui::PixelOf(*capture, rect.left + x, rect.top + y);
    }
    CThemeResources m_theme;
    CHost m_host;
};

// A loose check for the blue glass colour: blue must exceed red by more than 60. The body colour
// RGB(0, 40, 220) passes and the disabled grey 0x7D7D7D fails.
bool Bluish(ARGB colour) {
    Color c(colour);
    return c.GetB() > c.GetR() + 60;
}

// The wide button is 120 by 80 and the narrow one 60 by 40; the corner checks below rely on the
// wide one being rounded more strongly than the narrow one.
TEST_F(Controls, GlassButtonIsGreyWhenDisabledAndRoundsSmallButtonsLess) {
    CGlassButton wide, narrow;
    ASSERT_TRUE(wide.Create(L"Wide", WS_VISIBLE, RECT{10, 10, 130, 90}, m_host.m_hWnd, 10));
    ASSERT_TRUE(narrow.Create(L"N", WS_VISIBLE, RECT{150, 10, 210, 50}, m_host.m_hWnd, 11));
    wide.SetColor(RGB(0, 40, 220));
    narrow.SetColor(RGB(0, 40, 220));
    // The body just below its upper shine, left of the text.
    EXPECT_TRUE(Bluish(ChildPixel(wide.m_hWnd, 12, 30)));
    ::EnableWindow(wide.m_hWnd, FALSE);
    // Once disabled, the same body pixel must be the grey 0x7D7D7D within NearColor's tolerance of
    // 14.
    EXPECT_TRUE(NearColor(ChildPixel(wide.m_hWnd, 12, 30), 0xFF7D7D7D, 14));
    // Near the top-left corner: inside the body with corner size 15, outside it with 30.
    EXPECT_TRUE(Bluish(ChildPixel(narrow.m_hWnd, 7, 9)));
    ::EnableWindow(wide.m_hWnd, TRUE);
    // Re-enabled, the wide button is blue again, yet (7, 9) falls outside its more strongly
    // rounded corner, so that pixel must not be bluish.
    EXPECT_FALSE(Bluish(ChildPixel(wide.m_hWnd, 7, 9)));
}

TEST_F(Controls, GlassButtonHoverEndsWhenTheCursorLeaves) {
    CGlassButton button;
    ASSERT_TRUE(button.Create(L"Hover", WS_VISIBLE, RECT{10, 10, 130, 50}, m_host.m_hWnd, 10));
    button.SetColor(RGB(0, 40, 220));
    // The pixel near the top edge before any hover; it is compared against the glow and again
    // after the cursor leaves.
    const ARGB plain = ChildPixel(button.m_hWnd, 60, 4);
    // Moving the mouse onto the button must mark it hovered and start kHoverTimer.
    ui::MoveMouse(button.m_hWnd, POINT{60, 20});
    EXPECT_TRUE(button.IsHovered());
    EXPECT_TRUE(button.HasTimer(CGlassButton::kHoverTimer));
    EXPECT_NE(ChildPixel(button.m_hWnd, 60, 4), plain);  // the glow
    ::SetCursorPos(700, 700);
    // Moving the cursor far outside the host and pumping lets the button find that the cursor has
    // left. At that point the timer must be stopped and the top pixel must match the plain value
    // exactly.
    ASSERT_TRUE(ui::PumpUntil([&] { return !button.IsHovered(); }));
    EXPECT_FALSE(button.HasTimer(CGlassButton::kHoverTimer));
    EXPECT_EQ(ChildPixel(button.m_hWnd, 60, 4), plain);
}

// Counts DrawItem calls so the test can tell how many repaints follow the end of a hover.
class CCountingImageButton : public CImageButton {
public:
    using CImageButton::CImageButton;
    int draws = 0;

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        ++draws;
        CImageButton::DrawItem(item);
    }
};

TEST_F(Controls, ImageButtonSwapsImagesWhileHoveredAndStopsItsTimerOnce) {
    kvtest::TempFolder folder;
    // Two 100 by 30 solid images, green for normal and red for hover. They are the button's own
    // size, so a corner pixel is the image colour exactly.
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"Images\\b.png"), 100, 30, 0xFF208020));
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"Images\\b_over.png"), 100, 30, 0xFFC02020));
    // The hover path uses a forward slash; the hovered pixel check expects it to load all the
    // same.
    CCountingImageButton button(folder.File(L"Images\\b.png"), folder.File(L"Images/b_over.png"));
    ASSERT_TRUE(button.HasImages());
    ASSERT_TRUE(button.Create(L"Start", WS_VISIBLE, RECT{10, 10, 110, 40}, m_host.m_hWnd, 12));
    EXPECT_EQ(ChildPixel(button.m_hWnd, 3, 3), 0xFF208020u);
    ui::MoveMouse(button.m_hWnd, POINT{50, 15});
    EXPECT_TRUE(button.IsHovered());
    EXPECT_EQ(ChildPixel(button.m_hWnd, 3, 3), 0xFFC02020u);
    // Flushes pending paints so that drawsWhileHovered includes every draw caused by the hover.
    ui::PumpPending();
    const int drawsWhileHovered = button.draws;
    ::SetCursorPos(700, 700);
    ASSERT_TRUE(ui::PumpUntil([&] { return !button.IsHovered(); }));
    EXPECT_FALSE(button.HasTimer(CImageButton::kHoverTimer));
    // Waits for the repaint after leaving. The following pump drains anything still queued, so
    // exactly one extra draw must be counted.
    ui::PumpUntil([&] { return button.draws > drawsWhileHovered; });
    ui::PumpPending();
    EXPECT_EQ(button.draws, drawsWhileHovered + 1);  // repainted once
    // Host pixel (13, 13) is the button's (3, 3), because the button sits at (10, 10).
    EXPECT_EQ(ui::PixelOf(*ui::CaptureWindow(m_host.m_hWnd), 13, 13), 0xFF208020u);

    // Missing images: no image, no crash, the text alone.
    CImageButton missing(folder.File(L"Images\\none.png"), L"");
    // A file that does not exist plus an empty hover path leaves HasImages false.
    EXPECT_FALSE(missing.HasImages());
    ASSERT_TRUE(missing.Create(L"Text", WS_VISIBLE, RECT{120, 10, 220, 40}, m_host.m_hWnd, 13));
    // Without images the button's corner shows the page background 0xF5F5F5, not an image colour.
    EXPECT_TRUE(NearColor(ChildPixel(missing.m_hWnd, 3, 3), 0xFFF5F5F5, 1));
}

TEST_F(Controls, LabelWithoutBackgroundDrawsOnlyItsTextAndBorder) {
    CThemeLabel label;
    ASSERT_TRUE(label.Create(L"Label text", RECT{10, 10, 160, 40}, m_host.m_hWnd, 20));
    // (140, 25) lies to the right of the short text, so on screen the label shows only the page
    // background there.
    EXPECT_TRUE(NearColor(ChildPixel(label.m_hWnd, 140, 25), 0xFFF5F5F5, 1));  // page background

    // Drawn on a red target: with alpha 0 the red stays wherever there is no text.
    HDC screen = ::GetDC(nullptr);
    // An off-screen 150 by 30 bitmap compatible with the screen, filled red, so any pixel the
    // label leaves alone stays red.
    HDC target = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 150, 30);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(target, bitmap);
    RECT all{0, 0, 150, 30};
    HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
    ::FillRect(target, &all, red);
    // Alpha 0 makes the white background fully transparent.
    label.SetBackgroundColor(Color(0, 255, 255, 255));
    label.SetBorderWidth(2.0f);
    label.SetBorderColor(Color(0xFF0000FF));
    label.Draw(target, 150, 30);
    // (140, 15) is right of the text and inside the 2-pixel border, so the red fill must show
    // through.
    EXPECT_EQ(::GetPixel(target, 140, 15), RGB(255, 0, 0));
    // (75, 1) lies within the top 2-pixel band of the border.
    EXPECT_EQ(::GetPixel(target, 75, 1), RGB(0, 0, 255));  // the border's top line
    // Counts pixels with both red and blue below 128 over the text area, keeping clear of the
    // 2-pixel border. The red fill and the blue border each have one channel at 255, so neither is
    // counted; only glyph pixels are.
    int dark = 0;
    for (int x = 2; x < 80; ++x)
        for (int y = 4; y < 26; ++y) {
            COLORREF c = ::GetPixel(target, x, y);
            if (GetRValue(c) < 128 && GetBValue(c) < 128) ++dark;
        }
    EXPECT_GT(dark, 10);  // the text
    ::SelectObject(target, old);
    ::DeleteObject(bitmap);
    ::DeleteObject(red);
    ::DeleteDC(target);

    // The extent grows with the text and the border.
    label.SetBorderWidth(0);
    // Measured with the border removed, so small and large compare text alone.
    SIZE small = label.GetTextExtent();
    label.SetText(L"Label text that is longer");
    SIZE large = label.GetTextExtent();
    EXPECT_GT(large.cx, small.cx);
    label.SetBorderWidth(3);
    // A border of 3 is added on both sides: for example, a text width of 100 becomes 106.
    EXPECT_EQ(label.GetTextExtent().cx, large.cx + 6);
    // SetText also changes the window text, not only the label's drawn string.
    EXPECT_EQ(ui::GetText(label.m_hWnd), L"Label text that is longer");
}

TEST_F(Controls, GroupDrawsItsCaptionAndRule) {
    CThemeGroup group;
    ASSERT_TRUE(group.Create(L"Settings", RECT{10, 10, 210, 110}, m_host.m_hWnd, 21));
    auto capture = ui::CaptureWindow(m_host.m_hWnd);
    // The rule starts in the rule colour at x 15 and fades into the background.
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, 10 + 16, 10 + 18), 0xFFA9A9A9, 12));
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, 10 + 195, 10 + 18), 0xFFF5F5F5, 12));
    // Below the rule the group shows plain page background, within a tolerance of 1.
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, 10 + 100, 10 + 60), 0xFFF5F5F5, 1));
}

TEST_F(Controls, LinkFieldWrapsALinkAsOneWordAndPostsItsId) {
    CLinkField field;
    // A field created with no text gets "LinkField" as its window text and the WS_TABSTOP style.
    ASSERT_TRUE(field.Create(m_host.m_hWnd));
    EXPECT_EQ(ui::GetText(field.m_hWnd), L"LinkField");
    EXPECT_TRUE(::GetWindowLongPtrW(field.m_hWnd, GWL_STYLE) & WS_TABSTOP);
    // Words split on spaces except inside an <A> element, giving five: "Please", "visit", the
    // whole element, "for" and "help.".
    field.SetText(L"Please visit <A id=7>our support site</A> for help.");
    ASSERT_EQ(field.Words().size(), 5u);
    EXPECT_EQ(field.Words()[2], L"<A id=7>our support site</A>");
    // Links is keyed by the link's visible text; here it has one entry, whose id 7 is read from
    // the tag.
    ASSERT_EQ(field.Links().size(), 1u);
    EXPECT_EQ(field.Links().begin()->second.id, 7);

    // Narrow enough that the link does not fit after "Please visit": it starts the second line.
    const int oneLine = [&] {
        ::SetWindowPos(field.m_hWnd, nullptr, 10, 10, 380, 100, SWP_NOZORDER);
        // At 380 pixels wide the whole sentence is expected to fit on one line.
        return field.GetRequiredHeight();
    }();
    ::SetWindowPos(field.m_hWnd, nullptr, 10, 10, 110, 100, SWP_NOZORDER);
    // At 110 pixels wide "Please visit" leaves no room for the link on the first line, so the link
    // moves down and the height must grow.
    const int wrapped = field.GetRequiredHeight();
    EXPECT_GT(wrapped, oneLine);
    const CLinkField::Link& link = field.Links().begin()->second;
    // X of 0 means the link begins a line, Y above 0 means that line is not the first, and a width
    // over 60 shows the element was not split across lines.
    EXPECT_EQ(link.rect.X, 0.0f);
    EXPECT_GT(link.rect.Y, 0.0f);
    EXPECT_GT(link.rect.Width, 60.0f);  // the whole element on one line

    // A click on the link posts its id; one that starts elsewhere does not.
    ui::PumpPending();
    // The centre of the link's rectangle, in the field's client coordinates.
    POINT inLink{static_cast<LONG>(link.rect.X + link.rect.Width / 2), static_cast<LONG>(link.rect.Y + link.rect.Height / 2)};
    ui::Click(field.m_hWnd, inLink);
    // (2, 2) is on "Please", outside the link, so this click must post nothing.
    ui::Click(field.m_hWnd, POINT{2, 2});
    ASSERT_TRUE(ui::PumpUntil([&] { return !m_host.linkClicks.empty(); }));
    // After the first notification arrives, the queue is drained so that a stray second post would
    // still show up in linkClicks.
    ui::PumpPending();
    EXPECT_EQ(m_host.linkClicks, std::vector<WPARAM>{7});
    ::ReleaseCapture();

    // Without "</A>" the element takes the rest of the text.
    field.SetText(L"Broken <A id=3>link to the end");
    // Without a closing tag there are two words, "Broken" and the element running to the end. The
    // link's key is its text without the tag.
    EXPECT_EQ(field.Words().size(), 2u);
    EXPECT_EQ(field.Links().begin()->first, L"link to the end");
    EXPECT_EQ(field.Links().begin()->second.id, 3);
}

TEST_F(Controls, AnimationCyclesItsFramesWhileVisible) {
    kvtest::TempFolder folder;
    const ARGB colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    CAnimation animation;
    for (int i = 0; i < 3; ++i) {
        std::wstring name = L"anim" + std::to_wstring(i) + L".png";
        // The frames are 8, 9 and 10 pixels wide and 8 high, so MaxWidth must be 10.
        ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(name), 8 + i, 8, colours[i]));
        animation.AddFrame(LoadSkinImage(folder.File(name)));
    }
    // The missing file yields an empty image, and the frame count of 3 below shows AddFrame drops
    // it.
    animation.AddFrame(LoadSkinImage(folder.File(L"missing.png")));  // ignored
    EXPECT_EQ(animation.FrameCount(), 3u);
    EXPECT_EQ(animation.MaxWidth(), 10);
    // 30 ms between frames, so the wrap-around check below finishes quickly.
    animation.SetInterval(30);
    ASSERT_TRUE(animation.Create(RECT{10, 10, 42, 42}, m_host.m_hWnd, 30));
    // Create alone is not expected to start the animation, so the loop pumps until it runs.
    ASSERT_TRUE(ui::PumpUntil([&] { return animation.IsRunning(); }));
    // After the last frame the first one follows.
    bool wrapped = false;
    // A drop in the index marks the wrap from the last frame back to the first, for example 2 then
    // 0.
    size_t last = animation.CurrentIndex();
    ASSERT_TRUE(ui::PumpUntil([&] {
        size_t now = animation.CurrentIndex();
        if (now < last) wrapped = true;
        last = now;
        return wrapped;
    }));
    ::ShowWindow(animation.m_hWnd, SW_HIDE);
    // Checked right after ShowWindow with no pumping, so hiding must stop the animation and kill
    // its timer at once.
    EXPECT_FALSE(animation.IsRunning());
    EXPECT_FALSE(animation.HasTimer(CAnimation::kFrameTimer));
}

TEST_F(Controls, PageIgnoresEnterAndEscape) {
    CBaseDlg page(0);
    ASSERT_TRUE(page.Create(kPageTemplate, m_host.m_hWnd));
    ::ShowWindow(page.m_hWnd, SW_SHOW);
    ::SendMessageW(page.m_hWnd, WM_COMMAND, IDOK, 0);
    ::SendMessageW(page.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    // Escape and Enter key presses aimed at the page's OK control go through RouteDialogMessage,
    // as a message loop would route them.
    MSG escape{page.GetDlgItem(IDOK), WM_KEYDOWN, VK_ESCAPE, 1};
    fw::RouteDialogMessage(escape);
    MSG enter{page.GetDlgItem(IDOK), WM_KEYDOWN, VK_RETURN, 1};
    fw::RouteDialogMessage(enter);
    ui::PumpPending();
    // After IDOK, IDCANCEL and both keys the page must still exist.
    ASSERT_NE(page.m_hWnd, nullptr);
    EXPECT_TRUE(::IsWindow(page.m_hWnd));
    // Painted in the page background.
    RECT rect = ui::RectInParent(page.m_hWnd);
    auto capture = ui::CaptureWindow(m_host.m_hWnd);
    // A point well inside the page must show the page background 0xF5F5F5.
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, rect.left + 150, rect.top + 30), 0xFFF5F5F5, 1));
}

// A page that records its layouts and draws one red square over the page background.
class CSquarePage : public CBaseDlg {
public:
    CSquarePage() : CBaseDlg(0) {}
    // How many times Layout ran.
    int m_nLayouts = 0;
    // The client width seen by the most recent Layout.
    int m_nLaidOutWidth = 0;

protected:
    // Records each call instead of positioning any controls.
    void Layout() override {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        ++m_nLayouts;
        m_nLaidOutWidth = client.right;
    }
    void Paint(HDC dc, const RECT& client) override {
        const RECT square{20, 50, 50, 80};  // below the template's label
        fw::UniqueBrush red(::CreateSolidBrush(RGB(0xFF, 0, 0)));
        // The square is filled only when the client area is wide enough to hold it.
        if (client.right >= square.right) ::FillRect(dc, &square, red.get());
    }
};

TEST_F(Controls, PageLaysOutAtEverySizeAndPaintsOverItsBackgroundOnScreenAndWhenPrinted) {
    CSquarePage page;
    ASSERT_TRUE(page.Create(kPageTemplate, m_host.m_hWnd));
    ::ShowWindow(page.m_hWnd, SW_SHOW);
    // A baseline taken after Create and SW_SHOW, since either may already have run Layout.
    const int before = page.m_nLayouts;
    ::MoveWindow(page.m_hWnd, 0, 0, 260, 120, TRUE);
    // Resizing to 260 by 120 must run Layout at least once more. The expected 260 means the page's
    // client width equals its window width.
    EXPECT_GT(page.m_nLayouts, before);
    EXPECT_EQ(page.m_nLaidOutWidth, 260);
    ui::PumpPending();

    RECT rect = ui::RectInParent(page.m_hWnd);
    auto capture = ui::CaptureWindow(m_host.m_hWnd);
    // (35, 65) is inside the square (20 to 50, 50 to 80); (150, 60) is outside it and must be page
    // background.
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, rect.left + 35, rect.top + 65), 0xFFFF0000, 1));
    EXPECT_TRUE(NearColor(ui::PixelOf(*capture, rect.left + 150, rect.top + 60), 0xFFF5F5F5, 1));

    // Printing the client area (as a snapshot of the window does) draws the same picture.
    fw::CCompatibleDC memory(nullptr);
    fw::CClientDC screen(nullptr);
    // A 260 by 120 bitmap, the page's size, selected into a memory DC for the scope of the test.
    fw::UniqueBitmap bitmap(::CreateCompatibleBitmap(screen, 260, 120));
    fw::CSelectObject selected(memory, bitmap.get());
    ::SendMessageW(page.m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT);
    // WM_PRINTCLIENT must give the same two pixels as the screen capture: red square and
    // background.
    EXPECT_EQ(::GetPixel(memory, 35, 65), RGB(0xFF, 0, 0));
    EXPECT_EQ(::GetPixel(memory, 150, 60), RGB(0xF5, 0xF5, 0xF5));
}

class CTestPopup : public CVMDialogBase {
public:
    // Supplies only the popup template and parent; the caption, panel and close button all come
    // from CVMDialogBase.
    explicit CTestPopup(HWND parent) : CVMDialogBase(kPopupTemplate, parent) {}
};

TEST_F(Controls, PopupDialogPaintsItsChromeMovesByItsCaptionAndClosesByItsButton) {
    CTestPopup dialog(m_host.m_hWnd);
    // Values gathered on the driver side and checked only after DoModal returns, so every
    // expectation runs on the test thread.
    struct Seen {
        int captionHeight = 0;
        RECT close{};
        ARGB captionPixel = 0, panelPixel = 0, closeHover = 0, closeNormal = 0;
        POINT moved{};
        std::wstring screenshot;
    } seen;
    // The first lambda runs the modal dialog. The second, the driver, receives a thread id and
    // uses it to find the dialog's window.
    INT_PTR result = ui::RunWithDriver<INT_PTR>(
        [&] { return dialog.DoModal(); },
        [&](DWORD uiThread) {
            HWND box = ui::WaitForThreadWindow(uiThread, L"Test dialog");
            // If no window titled "Test dialog" appears, the driver returns with seen left at its
            // defaults, and the expectations below fail.
            if (!box) return;
            seen.captionHeight = dialog.CaptionHeight();
            seen.close = dialog.CloseButtonRect();
            auto capture = ui::CaptureWindow(box);
            // (30, 2) is near the top of the caption band.
            seen.captionPixel = ui::PixelOf(*capture, 30, 2);
            RECT inner = dialog.InnerRect();
            // Five pixels inside the top-right of the inner rectangle, where the panel colour
            // 0xD2D2D2 is expected.
            seen.panelPixel = ui::PixelOf(*capture, inner.right - 5, inner.top + 5);
            // A pixel near the close button's lower-left corner, read before the hover and again
            // while hovered.
            seen.closeNormal = ui::PixelOf(*capture, seen.close.left + 2, seen.close.bottom - 3);
            ui::MoveMouse(box, POINT{seen.close.left + 2, seen.close.top + 2});
            capture = ui::CaptureWindow(box);
            seen.closeHover = ui::PixelOf(*capture, seen.close.left + 2, seen.close.bottom - 3);
            seen.screenshot = ui::SaveScreenshot(box, L"test-popup-dialog");
            // Drag by the caption: the window follows the cursor.
            RECT before{};
            ::GetWindowRect(box, &before);
            ::SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 6));
            ::SendMessageW(box, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40 + 25, 6 + 15));
            ::SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(40 + 25, 6 + 15));
            RECT after{};
            ::GetWindowRect(box, &after);
            // The caption was pressed at client (40, 6) and dragged to (65, 21), so the window
            // must have moved by exactly (25, 15).
            seen.moved = POINT{after.left - before.left, after.top - before.top};
            // Press and release on the close button.
            ui::Click(box, POINT{(seen.close.left + seen.close.right) / 2, (seen.close.top + seen.close.bottom) / 2});
        });
    // Closing by the close button must end the modal loop with IDCANCEL.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_GT(seen.captionHeight, 10);
    EXPECT_GT(seen.close.right, seen.close.left);
    Color caption(seen.captionPixel);
    EXPECT_GT(caption.GetB(), caption.GetR());  // the dark blue caption band
    EXPECT_LT(caption.GetR(), 120);
    EXPECT_TRUE(NearColor(seen.panelPixel, 0xFFD2D2D2, 2));
    EXPECT_NE(seen.closeHover, seen.closeNormal);  // brightened under the mouse
    EXPECT_EQ(seen.moved.x, 25);
    EXPECT_EQ(seen.moved.y, 15);
    EXPECT_FALSE(seen.screenshot.empty());
}

}  // namespace
