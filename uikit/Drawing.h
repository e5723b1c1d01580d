#pragma once
// The toolkit's GDI+ drawing functions: rounded rectangles with a chosen set of round corners,
// glass fills, text in a rectangle, alpha images, and the system message font at a point size.
// Every function does nothing when its graphics object, font or brush is missing.
#include <memory>
#include <string>

#include "uikit/GdiPlusInc.h"

// Corner bits of the rounded-rectangle functions.
enum RoundCorner : int {
    kCornerTopLeft = 1,
    kCornerTopRight = 2,
    kCornerBottomLeft = 4,
    kCornerBottomRight = 8,
    kCornersTop = 3,
    kCornersBottom = 12,
    kCornersAll = 15,
};

// A wide string passed to GDI+ calls; owns its buffer.
class CGdiPlusString {
public:
    CGdiPlusString() = default;
    CGdiPlusString(std::wstring text) : m_text(std::move(text)) {}
    CGdiPlusString(const wchar_t* text) : m_text(text ? text : L"") {}
    const WCHAR* c_str() const { return m_text.c_str(); }
    INT length() const { return static_cast<INT>(m_text.size()); }
    const std::wstring& str() const { return m_text; }
    bool empty() const { return m_text.empty(); }

private:
    std::wstring m_text;
};

Gdiplus::Color ColorFromRef(COLORREF color, BYTE alpha = 0xFF);

// Clockwise from the top-left corner; `d` is the side of the square bounding each corner arc; a
// corner outside `corners` is a one-pixel stub at the corner point. The figure is closed.
void MakeRoundRectPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& rect, float d, int corners);

void FillRoundRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, float d, const Gdiplus::Brush* brush,
                   int corners = kCornersAll);
void FillRoundRect(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect, float d, const Gdiplus::Brush* brush,
                   int corners = kCornersAll);
void FillRoundRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, float d, COLORREF color,
                   int corners = kCornersAll);
void FillRectColor(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, COLORREF color);
void DrawRoundRectBorder(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, float d, COLORREF color,
                         float penWidth, int corners = kCornersAll);

// The whole image scaled into `dest`; `alpha` below 1 fades it.
void DrawImageAlpha(Gdiplus::Graphics* graphics, Gdiplus::Image* image, const Gdiplus::RectF& dest,
                    float alpha = 1.0f);

// Alignments: 0 near, 1 centre, 2 far. The text is trimmed with an ellipsis and limited to whole
// lines; "&" marks a hot key, shown underlined with `showPrefix` and hidden otherwise.
void DrawTextInRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, const CGdiPlusString& text,
                    const Gdiplus::Font* font, const Gdiplus::Brush* brush, int align = 0, int lineAlign = 1,
                    bool showPrefix = false, bool keepHint = false, INT extraFlags = 0);
void DrawTextInRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, const CGdiPlusString& text,
                    const Gdiplus::Font* font, const Gdiplus::Color& color, int align = 0, int lineAlign = 1,
                    bool showPrefix = false, bool keepHint = false, INT extraFlags = 0);
void DrawTextInRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, const CGdiPlusString& text,
                    const Gdiplus::Font* font, COLORREF color, int align = 0, int lineAlign = 1,
                    bool showPrefix = false, bool keepHint = false, INT extraFlags = 0);

// The text's bounding box laid out at (0, 0) without a width limit, on a graphics object for
// `hwnd` (the screen when null), coordinates truncated; no font: the system message font.
Gdiplus::Rect MeasureTextBox(const CGdiPlusString& text, HWND hwnd, const Gdiplus::Font* font);

// The system message font at `points` (-1: its own size), bold or regular, for the system DPI.
std::unique_ptr<Gdiplus::Font> CreateSystemFont(int points, bool bold = false, bool italic = false,
                                                bool underline = false);

// The glass fill of buttons: shadow, light border, body in `color`, upper shine and lower shade,
// optionally a blue glow.
void FillGlass(Gdiplus::Graphics* graphics, const Gdiplus::Rect& rect, float d, COLORREF color, int corners,
               bool pressed, bool glow);
