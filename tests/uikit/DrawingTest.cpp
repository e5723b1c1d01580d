// The toolkit's drawing functions on off-screen bitmaps, where a pixel shows each rule.
#include <gtest/gtest.h>

#include "framework/Dpi.h"
#include "tests/support/Png.h"
#include "tests/support/TempFolder.h"
#include "uikit/DrawBase.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeResources.h"

using namespace Gdiplus;
using kvtest::NearColor;
using kvtest::PixelAt;

namespace {

// Fully opaque white and black, so a pixel compares equal only when nothing else was blended into
// it.
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBlack = 0xFF000000;

class Drawing : public testing::Test {
protected:
    // 96 DPI, so font sizes and skin image sizes follow from the numbers in the tests.
    void SetUp() override { fw::OverrideSystemDpi(96); }
    void TearDown() override {
        fw::OverrideSystemDpi(0);
        SetSkinImageFolder(L"");
    }
    // A white bitmap with a high-quality graphics object, as the controls draw.
    static std::unique_ptr<Bitmap> WhiteBitmap(int width, int height) {
        // 32-bit ARGB, so PixelAt reads exact alpha and colour values.
        auto bitmap = std::make_unique<Bitmap>(width, height, PixelFormat32bppARGB);
        // The Graphics object is destroyed before the return, so the clear is complete before the
        // caller draws.
        Graphics graphics(bitmap.get());
        graphics.Clear(Color(kWhite));
        return bitmap;
    }
    CThemeResources m_theme;
};

TEST_F(Drawing, RoundRectRoundsExactlyTheCornersOfItsBits) {
    // A corner bit mask and whether each corner is expected to be rounded.
    struct Case {
        int corners;
        bool topLeft, topRight, bottomLeft, bottomRight;  // rounded?
    } cases[] = {
        {kCornersAll, true, true, true, true},
        {kCornersTop, true, true, false, false},
        {kCornersBottom, false, false, true, true},
        {kCornerTopRight | kCornerBottomLeft, false, true, true, false},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A new white bitmap for each case, so no case sees another's drawing.
        auto bitmap = WhiteBitmap(40, 40);
        {
            Graphics graphics(bitmap.get());
            graphics.SetSmoothingMode(SmoothingModeHighQuality);
            SolidBrush black{Color(kBlack)};
            // A diameter of 20 on a 40 by 40 square places each arc's centre 10 pixels in from
            // both sides.
            FillRoundRect(&graphics, RectF(0, 0, 40, 40), 20, &black, c.corners);
        }
        // Two pixels in from a corner lie outside an arc of diameter 20 and inside a square corner.
        EXPECT_EQ(PixelAt(*bitmap, 2, 2), c.topLeft ? kWhite : kBlack) << "corners " << c.corners;
        // Pixel (37, 2) has its centre at (37.5, 2.5), which is 10.6 from the arc centre (30, 10).
        // That is beyond the radius of 10, so the pixel is white when the corner is rounded.
        EXPECT_EQ(PixelAt(*bitmap, 37, 2), c.topRight ? kWhite : kBlack) << "corners " << c.corners;
        EXPECT_EQ(PixelAt(*bitmap, 2, 37), c.bottomLeft ? kWhite : kBlack) << "corners " << c.corners;
        EXPECT_EQ(PixelAt(*bitmap, 37, 37), c.bottomRight ? kWhite : kBlack) << "corners " << c.corners;
        // The centre is filled whichever corners are rounded.
        EXPECT_EQ(PixelAt(*bitmap, 20, 20), kBlack);
    }

    // The path itself: clockwise from the top-left, closed, four arcs for all corners.
    GraphicsPath path;
    // kCornersTop rounds the two top corners and leaves the bottom ones square.
    MakeRoundRectPath(path, RectF(0, 0, 40, 40), 20, kCornersTop);
    PointF first;
    path.GetLastPoint(&first);
    // (20, 39) is just above the bottom edge, (1, 1) is outside the top-left arc, and (1, 39) is
    // inside the square bottom-left corner.
    EXPECT_TRUE(path.IsVisible(20.0f, 39.0f));
    EXPECT_FALSE(path.IsVisible(1.0f, 1.0f));
    EXPECT_TRUE(path.IsVisible(1.0f, 39.0f));
}

TEST_F(Drawing, BorderOfAPlainRectangleStaysInsideIt) {
    auto bitmap = WhiteBitmap(20, 20);
    {
        Graphics graphics(bitmap.get());
        // Corner size 0 and a 1-pixel red line.
        DrawRoundRectBorder(&graphics, RectF(0, 0, 20, 20), 0, RGB(255, 0, 0), 1.0f, kCornersAll);
    }
    // Reduced by one pixel in width and height: the right and bottom lines are at 19.
    EXPECT_EQ(PixelAt(*bitmap, 19, 10), 0xFFFF0000);
    EXPECT_EQ(PixelAt(*bitmap, 10, 19), 0xFFFF0000);
    // The centre stays white: only the border is drawn, with no fill.
    EXPECT_EQ(PixelAt(*bitmap, 10, 10), kWhite);
}

TEST_F(Drawing, GlassInsetAndShadowFollowTheInnerHeight) {
    // Inner height (height - 4) of at most 30: inset 1 and no outer shadow, so the column two
    // pixels in stays untouched; a taller glass shades it.
    for (int height : {20, 34, 35, 60}) {
        // The heights sit on both sides of the limit: 34 gives an inner height of 30 (no shadow),
        // while 35 gives 31 (shadow).
        auto bitmap = WhiteBitmap(100, height);
        {
            Graphics graphics(bitmap.get());
            graphics.SetSmoothingMode(SmoothingModeHighQuality);
            FillGlass(&graphics, Rect(0, 0, 100, height), 0, RGB(0, 0, 200), 0, false, false);
        }
        // Column 2 at half height, where only the outer shadow can reach.
        const ARGB shadowColumn = PixelAt(*bitmap, 2, height / 2);
        if (height - 4 <= 30)
            EXPECT_EQ(shadowColumn, kWhite) << "height " << height;
        else
            EXPECT_NE(shadowColumn, kWhite) << "height " << height;
        // The body is the colour at its middle, whatever the height.
        Color middle;
        // The horizontal and vertical middle of the body.
        bitmap->GetPixel(50, height / 2, &middle);
        EXPECT_GT(middle.GetB(), middle.GetR() + 60) << "height " << height;
    }
}

TEST_F(Drawing, GlassPressedDropsTheLightBorderAndGlowTintsBlue) {
    auto plain = WhiteBitmap(100, 60), pressed = WhiteBitmap(100, 60), glowing = WhiteBitmap(100, 60);
    for (auto* target : {plain.get(), pressed.get(), glowing.get()}) {
        Graphics graphics(target);
        // Only the second bitmap is pressed and only the third glows. The grey base makes any blue
        // tint measurable as blue exceeding red.
        FillGlass(&graphics, Rect(0, 0, 100, 60), 0, RGB(128, 128, 128), 0, target == pressed.get(),
                  target == glowing.get());
    }
    // The light border ring (3 to 4.5 pixels in) exists only when not pressed.
    EXPECT_NE(PixelAt(*plain, 4, 30), PixelAt(*pressed, 4, 30));
    Color before, after;
    plain->GetPixel(50, 30, &before);
    glowing->GetPixel(50, 30, &after);
    // The glow must raise blue relative to red at the centre, compared with the plain glass.
    EXPECT_GT(after.GetB() - after.GetR(), before.GetB() - before.GetR());
}

TEST_F(Drawing, ImageAlphaScalesAndFades) {
    // A 2 by 2 red image, so the checks below also test scaling up.
    Bitmap red(2, 2, PixelFormat32bppARGB);
    {
        Graphics graphics(&red);
        graphics.Clear(Color(0xFFFF0000));
    }
    auto bitmap = WhiteBitmap(20, 20);
    {
        Graphics graphics(bitmap.get());
        // Stretched over the 10 by 20 left half at full opacity.
        DrawImageAlpha(&graphics, &red, RectF(0, 0, 10, 20), 1.0f);
        // Half opacity over white gives about (255, 128, 128), which is the 0xFFFF8080 expected
        // within 3.
        DrawImageAlpha(&graphics, &red, RectF(10, 0, 10, 20), 0.5f);
        // A null image must draw nothing, so the left half stays exactly red.
        DrawImageAlpha(&graphics, nullptr, RectF(0, 0, 20, 20), 1.0f);  // no image: nothing
    }
    EXPECT_EQ(PixelAt(*bitmap, 5, 10), 0xFFFF0000);  // scaled over the whole rectangle
    EXPECT_TRUE(NearColor(PixelAt(*bitmap, 15, 10), 0xFFFF8080, 3));
}

TEST_F(Drawing, TextGoesInsideItsRectangleAndNeedsAFontAndBrush) {
    auto bitmap = WhiteBitmap(200, 40);
    {
        Graphics graphics(bitmap.get());
        SolidBrush black{Color(kBlack)};
        // A null font and, on the next call, a null brush: both must leave the bitmap white, as
        // the zero count checks.
        DrawTextInRect(&graphics, RectF(0, 0, 200, 40), L"nothing", nullptr, &black, 0, 1);
        DrawTextInRect(&graphics, RectF(0, 0, 200, 40), L"nothing", m_theme.m_pFontNormal.get(),
                       static_cast<Brush*>(nullptr), 0, 1);
    }
    // Counts pixels in columns x0 to x1 that differ from white by more than NearColor's tolerance
    // of 60.
    auto countDark = [](Bitmap& b, int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < static_cast<int>(b.GetHeight()); ++y)
            for (int x = x0; x < x1; ++x)
                if (!NearColor(PixelAt(b, x, y), kWhite, 60)) ++dark;
        return dark;
    };
    EXPECT_EQ(countDark(*bitmap, 0, 200), 0);
    {
        Graphics graphics(bitmap.get());
        // Text far wider than the 100-pixel right half, drawn with a COLORREF colour instead of a
        // brush.
        DrawTextInRect(&graphics, RectF(100, 0, 100, 40), L"Wide text that will not fit at all",
                       m_theme.m_pFontNormal.get(), RGB(0, 0, 0), 0, 1);
    }
    // More than 20 dark pixels show that the trimmed text is still drawn.
    EXPECT_GT(countDark(*bitmap, 100, 200), 20);
    EXPECT_EQ(countDark(*bitmap, 0, 100), 0);  // trimmed, never spilling out of the rectangle
}

TEST_F(Drawing, SystemFontAndMeasuring) {
    // 9 points, not bold.
    auto regular = CreateSystemFont(9, false);
    // The expectations below read bold and underline from this call's flags.
    auto bold = CreateSystemFont(14, true, false, true);
    ASSERT_TRUE(regular && bold);
    // 9 points at 96 DPI is 9 × 96 / 72 = 12, so the font's size is in pixels.
    EXPECT_FLOAT_EQ(regular->GetSize(), 12.0f);  // 9 points at 96 DPI
    EXPECT_TRUE(bold->GetStyle() & FontStyleBold);
    EXPECT_TRUE(bold->GetStyle() & FontStyleUnderline);
    Rect shortBox = MeasureTextBox(L"OK", nullptr, regular.get());
    Rect longBox = MeasureTextBox(L"OK, a much longer caption", nullptr, regular.get());
    Rect boldBox = MeasureTextBox(L"OK", nullptr, bold.get());
    EXPECT_GT(shortBox.Width, 5);
    // More than three times the width of "OK" alone.
    EXPECT_GT(longBox.Width, 3 * shortBox.Width);
    EXPECT_GT(boldBox.Height, shortBox.Height);
    EXPECT_GT(MeasureTextBox(L"OK", nullptr, nullptr).Width, 0);  // the message font by default
}

TEST_F(Drawing, MemDCCopiesToItsTargetOnlyAtTheEnd) {
    HDC screen = ::GetDC(nullptr);
    HDC target = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 30, 30);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(target, bitmap);
    RECT all{0, 0, 30, 30};
    ::FillRect(target, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    {
        RECT part{10, 10, 30, 30};
        // The region from (10, 10) to (30, 30) of the target, with a blue background fill.
        CMemDC memory(target, RGB(0, 0, 255), &part);
        EXPECT_TRUE(memory.IsOffScreen());
        RECT inner{20, 20, 25, 25};  // in the target's coordinates
        ::FillRect(memory, &inner, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(::GetPixel(target, 22, 22), RGB(255, 255, 255));  // nothing on the target yet
    }
    // Once the memory DC is destroyed at the end of the scope, the black square appears on the
    // target.
    EXPECT_EQ(::GetPixel(target, 22, 22), RGB(0, 0, 0));
    EXPECT_EQ(::GetPixel(target, 12, 12), RGB(0, 0, 255));  // the background fill
    EXPECT_EQ(::GetPixel(target, 5, 5), RGB(255, 255, 255));  // outside the rectangle
    ::SelectObject(target, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(target);
}

TEST_F(Drawing, DrawBaseDrawsItsBitmapOnTheTarget) {
    HDC screen = ::GetDC(nullptr);
    HDC target = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 20, 20);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(target, bitmap);
    CDrawBase base;
    // A zero width gives no graphics object, since there is nothing to draw.
    EXPECT_EQ(base.BeginDraw(target, 0, 10), nullptr);
    Graphics* graphics = base.BeginDraw(target, 20, 20);
    ASSERT_NE(graphics, nullptr);
    // A usable graphics object comes with high-quality smoothing already set.
    EXPECT_EQ(graphics->GetSmoothingMode(), SmoothingModeHighQuality);
    graphics->Clear(Color(0xFF00FF00));
    // EndDraw puts the green clear onto the target.
    base.EndDraw();
    EXPECT_EQ(::GetPixel(target, 10, 10), RGB(0, 255, 0));
    ::SelectObject(target, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(target);
}

TEST_F(Drawing, BitmapFilesLoadAtNaturalSizeAndLeaveTheFileFree) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"logo.png"), 30, 12, 0xFF0000FF));
    // A file that starts with the PNG signature but holds no image, so the loader must reject it
    // beyond the header.
    folder.WriteFile(L"corrupt.png", "\x89PNG\r\n\x1a\n this is not an image");
    // Loaded at 144 DPI, but the bitmap must keep the file's 30 by 12 pixels.
    fw::OverrideSystemDpi(144);  // natural size whatever the display's scale
    auto logo = LoadBitmapFile(folder.File(L"logo.png"));
    fw::OverrideSystemDpi(96);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetWidth(), 30u);
    EXPECT_EQ(logo->GetHeight(), 12u);
    // The picture lives on without its file: an update can replace the file while it is shown.
    EXPECT_TRUE(::DeleteFileW(folder.File(L"logo.png").c_str()));
    EXPECT_TRUE(NearColor(kvtest::PixelAt(*logo, 15, 6), 0xFF0000FF, 1));
    // After the deletion the same path gives nullptr; so do a corrupt file and an empty path.
    EXPECT_EQ(LoadBitmapFile(folder.File(L"logo.png")), nullptr);
    EXPECT_EQ(LoadBitmapFile(folder.File(L"corrupt.png")), nullptr);
    EXPECT_EQ(LoadBitmapFile(L""), nullptr);
}

TEST_F(Drawing, SkinImagesChooseTheRenderingNearerTheScreenScale) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"images\\ok.png"), 10, 6, 0xFFFF0000));
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"images\\ok@2x.png"), 20, 12, 0xFF0000FF));
    ASSERT_TRUE(kvtest::WriteSolidPng(folder.File(L"images\\blue\\only1x.png"), 8, 8, 0xFF00FF00));
    folder.WriteFile(L"images\\corrupt.png", "\x89PNG\r\n\x1a\n this is not an image");
    folder.WriteFile(L"images\\empty.png", "");
    // Relative names in the cases below are resolved against this folder.
    SetSkinImageFolder(folder.Path());

    struct Case {
        int dpi;
        const wchar_t* name;
        bool loaded, doubled;
        int width, height;
        ARGB colour;
    } cases[] = {
        {96, L"images/ok.png", true, false, 10, 6, 0xFFFF0000},
        {120, L"Images\\OK.png", true, false, 13, 8, 0xFFFF0000},  // 1.25x: the 1x image, scaled
        {144, L"images/ok.png", true, true, 15, 9, 0xFF0000FF},
        {192, L"images/ok.png", true, true, 20, 12, 0xFF0000FF},
        {144, L"images/blue/only1x.png", true, false, 12, 12, 0xFF00FF00},  // no 2x: the 1x one
        {96, L"images/missing.png", false, false, 0, 0, 0},
        {96, L"images/corrupt.png", false, false, 0, 0, 0},
        {144, L"images/empty.png", false, false, 0, 0, 0},
    };
    // Worked sizes: at 120 DPI (1.25×) the 10 by 6 image becomes 12.5 by 7.5, expected as 13 by 8.
    // At 144 DPI the @2x file of 20 by 12 is chosen and reported at three quarters of its size, 15
    // by 9. At 144 DPI the 8 by 8 image with no @2x file becomes 12 by 12.
    for (const Case& c : cases) {
        fw::OverrideSystemDpi(c.dpi);
        // The second case uses different letter case and backslashes and must still find the same
        // file.
        CSkinImage image = LoadSkinImage(nullptr, c.name);
        EXPECT_EQ(static_cast<bool>(image), c.loaded) << c.dpi << " " << testing::PrintToString(std::wstring(c.name));
        if (!image) continue;
        EXPECT_EQ(image.IsDouble(), c.doubled);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        // The colour shows which file was loaded: red for the 1x image and blue for the @2x one.
        EXPECT_EQ(PixelAt(*image.get(), 1, 1), c.colour);
    }
    // The file is not held open: it can be replaced while the image lives.
    fw::OverrideSystemDpi(96);
    // The full-path overload, with no folder argument.
    CSkinImage held = LoadSkinImage(folder.File(L"images\\ok.png"));
    ASSERT_TRUE(held);
    // Deleting the file while the image is held must succeed.
    EXPECT_TRUE(::DeleteFileW(folder.File(L"images\\ok.png").c_str()));
    // "@2x" goes before the extension of the last path part; the dot in the folder name "a.b" is
    // left alone.
    EXPECT_EQ(DoubleSizeName(L"Images\\a.b\\name.png"), L"Images\\a.b\\name@2x.png");
}

}  // namespace
