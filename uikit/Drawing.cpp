/*
 * Builds rounded rectangles as GDI+ paths and fills or outlines them with the corners named by the
 * RoundCorner bits. Glass fills, faded images and text in a rectangle are layered on those
 * helpers. FillGlass stacks several FillGradient and FillRoundRect calls, each one inset from the
 * last. Text and measuring fall back to the system message font from CreateSystemFont when no font
 * is given.
 */
#include "uikit/Drawing.h"

#include "framework/Dpi.h"
#include "framework/Gdi.h"

using namespace Gdiplus;

// COLORREF keeps red in its low byte. The three channels are pulled out by the GDI macros and put
// in ARGB order with the given alpha.
Color ColorFromRef(COLORREF color, BYTE alpha) {
    return Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color));
}

namespace {
Color WithAlpha(COLORREF color, BYTE alpha) { return ColorFromRef(color, alpha); }

// A zero, negative or NaN width or height counts as empty, because each test fails for NaN.
bool IsEmpty(const RectF& rect) { return !(rect.Width > 0.0f) || !(rect.Height > 0.0f); }

// A gradient brush needs a rectangle with an extent in both directions.
void FillGradient(Graphics* graphics, const RectF& area, float d, int corners, const Color& from, const Color& to,
                  LinearGradientMode mode) {
    if (IsEmpty(area)) return;
    LinearGradientBrush brush(area, from, to, mode);
    if (brush.GetLastStatus() != Ok) return;
    // Without it the far edge of the fill repeats the near colour for a pixel.
    brush.SetWrapMode(WrapModeTileFlipXY);
    FillRoundRect(graphics, area, d, &brush, corners);
}
}  // namespace

// Each arc starts where the previous side ends, and GDI+ joins consecutive figures with straight
// lines, so only the corners are added. For example, d = 10 on a 100 by 40 rectangle at (0, 0)
// puts the top-right arc in the square (90, 0, 10, 10), sweeping from 270 to 360 degrees.
void MakeRoundRectPath(GraphicsPath& path, const RectF& rect, float d, int corners) {
    const float x = rect.X, y = rect.Y, r = rect.X + rect.Width, b = rect.Y + rect.Height;
    if (corners & kCornerTopLeft)
        path.AddArc(x, y, d, d, 180.0f, 90.0f);
    else
        path.AddLine(x, y, x + 1.0f, y);
    if (corners & kCornerTopRight)
        path.AddArc(r - d, y, d, d, 270.0f, 90.0f);
    else
        path.AddLine(r - 1.0f, y, r, y);
    if (corners & kCornerBottomRight)
        path.AddArc(r - d, b - d, d, d, 0.0f, 90.0f);
    else
        path.AddLine(r, b - 1.0f, r, b);
    if (corners & kCornerBottomLeft)
        path.AddArc(x, b - d, d, d, 90.0f, 90.0f);
    else
        path.AddLine(x + 1.0f, b, x, b);
    path.CloseFigure();
}

void FillRoundRect(Graphics* graphics, const RectF& rect, float d, const Brush* brush, int corners) {
    if (!graphics || !brush || IsEmpty(rect)) return;
    // A zero diameter, or no corner bit set, takes the plain rectangle, which is cheaper than a
    // path.
    if (d != 0.0f && (corners & kCornersAll)) {
        GraphicsPath path;
        MakeRoundRectPath(path, rect, d, corners);
        graphics->FillPath(brush, &path);
    } else {
        graphics->FillRectangle(brush, rect);
    }
}

void FillRoundRect(Graphics* graphics, const Rect& rect, float d, const Brush* brush, int corners) {
    FillRoundRect(graphics, RectF(static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y),
                                  static_cast<REAL>(rect.Width), static_cast<REAL>(rect.Height)),
                  d, brush, corners);
}

void FillRoundRect(Graphics* graphics, const RectF& rect, float d, COLORREF color, int corners) {
    SolidBrush brush(ColorFromRef(color));
    FillRoundRect(graphics, rect, d, &brush, corners);
}

// Zero diameter and no corners always take the plain FillRectangle branch.
void FillRectColor(Graphics* graphics, const RectF& rect, COLORREF color) { FillRoundRect(graphics, rect, 0, color, 0); }

void DrawRoundRectBorder(Graphics* graphics, const RectF& rect, float d, COLORREF color, float penWidth,
                         int corners) {
    if (!graphics || IsEmpty(rect)) return;
    Pen pen(ColorFromRef(color), penWidth);
    if (d != 0.0f && (corners & kCornersAll)) {
        GraphicsPath path;
        MakeRoundRectPath(path, rect, d, corners);
        graphics->DrawPath(&pen, &path);
    } else {
        // The outline is one smaller in each direction, so a one-pixel pen puts the right and
        // bottom lines on the last column and row inside rect rather than just past it.
        graphics->DrawRectangle(&pen, rect.X, rect.Y, rect.Width - 1.0f, rect.Height - 1.0f);
    }
}

void DrawImageAlpha(Graphics* graphics, Image* image, const RectF& dest, float alpha) {
    if (!graphics || !image || IsEmpty(dest)) return;
    const REAL width = static_cast<REAL>(image->GetWidth()), height = static_cast<REAL>(image->GetHeight());
    // Only an exact 1 skips the colour matrix. Any other value, including values above 1, goes
    // through it.
    if (alpha == 1.0f) {
        graphics->DrawImage(image, dest, 0.0f, 0.0f, width, height, UnitPixel);
        return;
    }
    // The matrix passes colour unchanged and multiplies only the alpha channel. For example, alpha
    // 0.5 turns an opaque pixel's 255 into about 128.
    ColorMatrix matrix = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, alpha, 0}, {0, 0, 0, 0, 1}}};
    ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
    graphics->DrawImage(image, dest, 0.0f, 0.0f, width, height, UnitPixel, &attributes);
}

void DrawTextInRect(Graphics* graphics, const RectF& rect, const CGdiPlusString& text, const Font* font,
                    const Brush* brush, int align, int lineAlign, bool showPrefix, bool keepHint, INT extraFlags) {
    if (!graphics || !font || !brush || IsEmpty(rect)) return;
    // Any value other than 1 or 2, including negatives, means near.
    auto toAlignment = [](int a) { return a == 1 ? StringAlignmentCenter : a == 2 ? StringAlignmentFar : StringAlignmentNear; };
    StringFormat format;
    format.SetAlignment(toAlignment(align));
    format.SetLineAlignment(toAlignment(lineAlign));
    format.SetTrimming(StringTrimmingEllipsisCharacter);
    // Line limit is always added, so a line that would be cut off at the bottom is left out
    // entirely rather than half drawn.
    format.SetFormatFlags(extraFlags | StringFormatFlagsLineLimit);
    format.SetHotkeyPrefix(showPrefix ? HotkeyPrefixShow : HotkeyPrefixHide);
    // The hint is set on the caller's graphics object and stays there for its later drawing. For
    // example, a 15-unit font or any bold font gets plain anti-aliasing, and a regular 12-unit
    // font gets ClearType grid fitting.
    if (!keepHint) {
        const bool large = font->GetSize() > 14.0f || (font->GetStyle() & FontStyleBold);
        graphics->SetTextRenderingHint(large ? TextRenderingHintAntiAlias : TextRenderingHintClearTypeGridFit);
    }
    graphics->DrawString(text.c_str(), text.length(), font, rect, &format, brush);
}

void DrawTextInRect(Graphics* graphics, const RectF& rect, const CGdiPlusString& text, const Font* font,
                    const Color& color, int align, int lineAlign, bool showPrefix, bool keepHint, INT extraFlags) {
    SolidBrush brush(color);
    DrawTextInRect(graphics, rect, text, font, &brush, align, lineAlign, showPrefix, keepHint, extraFlags);
}

void DrawTextInRect(Graphics* graphics, const RectF& rect, const CGdiPlusString& text, const Font* font,
                    COLORREF color, int align, int lineAlign, bool showPrefix, bool keepHint, INT extraFlags) {
    DrawTextInRect(graphics, rect, text, font, ColorFromRef(color), align, lineAlign, showPrefix, keepHint,
                   extraFlags);
}

Rect MeasureTextBox(const CGdiPlusString& text, HWND hwnd, const Font* font) {
    std::unique_ptr<Font> ownFont;
    if (!font) {
        ownFont = CreateSystemFont(-1, false);
        font = ownFont.get();
    }
    // Returns an empty rectangle when even the system font cannot be made.
    if (!font) return {};
    fw::CClientDC dc(hwnd);
    Graphics graphics(dc.get());
    RectF box;
    graphics.MeasureString(text.c_str(), text.length(), font, PointF(0.0f, 0.0f), &box);
    // Each coordinate is truncated toward zero, so a measured width of 57.8 becomes 57.
    return Rect(static_cast<INT>(box.X), static_cast<INT>(box.Y), static_cast<INT>(box.Width),
                static_cast<INT>(box.Height));
}

std::unique_ptr<Font> CreateSystemFont(int points, bool bold, bool italic, bool underline) {
    // The size of the structure without the padded border, which every version understands.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = 500;
    LOGFONTW logFont{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        logFont = metrics.lfMessageFont;
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof logFont, &logFont);
    fw::CClientDC screen(nullptr);
    // Points are turned into pixels for the screen's vertical DPI, negative to ask for character
    // height. For example, 9 points at 96 DPI gives -MulDiv(9, 96, 72) = -12.
    if (points != -1) logFont.lfHeight = -::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = italic ? TRUE : FALSE;
    logFont.lfUnderline = underline ? TRUE : FALSE;
    auto font = std::make_unique<Font>(screen.get(), &logFont);
    if (font->GetLastStatus() == Ok && font->IsAvailable()) return font;
    // A message font that GDI+ cannot use (not a TrueType face): the generic sans serif instead.
    const REAL size = static_cast<REAL>(logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight ? logFont.lfHeight : 12);
    INT style = (bold ? FontStyleBold : 0) | (italic ? FontStyleItalic : 0) | (underline ? FontStyleUnderline : 0);
    font = std::make_unique<Font>(FontFamily::GenericSansSerif(), size, style, UnitPixel);
    // Null only when the generic font also fails, so callers must check the result.
    if (font->GetLastStatus() != Ok) return nullptr;
    return font;
}

void FillGlass(Graphics* graphics, const Rect& rect, float d, COLORREF color, int corners, bool pressed, bool glow) {
    // An empty rectangle draws nothing, and this check happens before any DPI-scaled inset is
    // applied.
    if (!graphics || rect.Width <= 0 || rect.Height <= 0) return;
    const RectF outer(static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y), static_cast<REAL>(rect.Width),
                      static_cast<REAL>(rect.Height));
    const REAL inset = fw::ScaleDpiF(2.0f);
    // Every layer below is drawn inside this rectangle, which is the outer one minus a DPI-scaled
    // inset on each side.
    RectF s(outer.X + inset, outer.Y + inset, outer.Width - 2 * inset, outer.Height - 2 * inset);
    REAL m = fw::ScaleDpiF(1.5f);
    // Short buttons skip the dark-to-light shadow ring and step inward by a smaller DPI-scaled
    // amount, so thin bodies are not eaten by the borders.
    if (s.Height <= fw::ScaleDpiF(30.0f)) {
        m = fw::ScaleDpiF(1.0f);
    } else {
        FillGradient(graphics, s, d, corners, Color(0x44000000), Color(0x99FFFFFF), LinearGradientModeForwardDiagonal);
    }
    s.Inflate(-m, -m);
    // A pressed button loses the light border ring, but the inset is still applied below so the
    // body keeps its size.
    if (!pressed)
        FillGradient(graphics, s, d, corners, Color(0x99FFFFFF), Color(0x77000000), LinearGradientModeForwardDiagonal);
    s.Inflate(-m, -m);
    {
        SolidBrush body(WithAlpha(color, 0x55));
        FillRoundRect(graphics, s, d, &body, corners);
    }
    // The body is split at 30 percent of its height into an upper shine and a lower shade. For
    // example, a 40-unit body gets a 12-unit upper part.
    const REAL full = s.Height;
    const Color solid = WithAlpha(color, 0xFF);
    RectF upper = s;
    upper.Height = 0.3f * full;
    if (pressed)
        FillGradient(graphics, upper, d, corners & kCornersTop, Color(0x33000000), solid, LinearGradientModeVertical);
    else
        FillGradient(graphics, upper, d, corners & kCornersTop, Color(0x22FFFFFF), solid,
                     LinearGradientModeForwardDiagonal);
    RectF lower = s;
    // The lower part starts half a unit above the upper part's end, overlapping it. With a 40-unit
    // body it begins at 11.5 and is 28 units tall.
    lower.Y += 0.3f * full - 0.5f;
    lower.Height = full - 0.3f * full;
    if (pressed)
        FillGradient(graphics, lower, d, corners & kCornersBottom, solid, Color(0x11000000), LinearGradientModeVertical);
    else
        FillGradient(graphics, lower, d, corners & kCornersBottom, solid, WithAlpha(color, 0x33),
                     LinearGradientModeVertical);
    // The glow covers the whole outer rectangle, shadow ring included, fading from a
    // semi-transparent blue centre to a fainter edge.
    if (glow) {
        GraphicsPath path;
        if (d != 0.0f && (corners & kCornersAll))
            MakeRoundRectPath(path, outer, d, corners);
        else
            path.AddRectangle(outer);
        PathGradientBrush brush(&path);
        if (brush.GetLastStatus() == Ok) {
            brush.SetCenterColor(Color(100, 40, 40, 255));
            Color surround(15, 40, 40, 255);
            INT count = 1;
            brush.SetSurroundColors(&surround, &count);
            FillRoundRect(graphics, outer, d, &brush, corners);
        }
    }
}
