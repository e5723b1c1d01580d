/*
 * Shows a line-wrapped paragraph in which `<A id=N>text</A>` elements become underlined links.
 * SetText splits the text into words and rejoins link elements. Layout measures each word and
 * places it, wrapping at the client width, and stores each link's rectangle; it draws only when
 * asked. Painting, mouse hit tests and GetRequiredHeight all rely on those rectangles, so a link
 * can only be clicked after a layout has run. A press and release on the same link posts
 * WM_LINK_CLICKED with the link's id to the parent.
 */
#include "uikit/LinkField.h"

#include <atomic>
#include <cwchar>

#include "framework/Gdi.h"
#include "uikit/MemDC.h"

using namespace Gdiplus;

namespace {
const wchar_t kClassName[] = L"KvLinkField";
// Each Create takes the next child id from this shared counter, so controls made one after another
// get distinct ids.
std::atomic<int> g_nextControlId{0x6F00};

// "<A id=7>our site</A>" -> id 7, text "our site".
void ParseLink(const std::wstring& element, int& id, std::wstring& text) {
    // Without "id=" the id stays 0. Without a closing '>' the text stays empty.
    id = 0;
    text.clear();
    size_t idAt = element.find(L"id=");
    size_t close = element.find(L'>', idAt == std::wstring::npos ? 0 : idAt);
    if (idAt != std::wstring::npos) id = static_cast<int>(std::wcstol(element.c_str() + idAt + 3, nullptr, 10));
    if (close == std::wstring::npos) return;
    size_t end = element.find(L'<', close + 1);
    text = element.substr(close + 1, end == std::wstring::npos ? std::wstring::npos : end - close - 1);
}
}  // namespace

bool CLinkField::Create(HWND parent) {
    WNDCLASSEXW wc{};
    wc.lpszClassName = kClassName;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterWindowClass(wc)) return false;
    return CreateEx({.className = kClassName, .title = L"LinkField", .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                     .parent = parent, .childId = static_cast<UINT_PTR>(g_nextControlId++)});
}

void CLinkField::SetText(const std::wstring& text) {
    m_words.clear();
    m_links.clear();
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        // Splits at single spaces, so two spaces in a row give an empty word that still takes up
        // one space's advance.
        size_t space = text.find(L' ', start);
        pieces.push_back(text.substr(start, space == std::wstring::npos ? std::wstring::npos : space - start));
        if (space == std::wstring::npos) break;
        start = space + 1;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::wstring word = pieces[i];
        // For example, "see <A id=2>the docs</A> now" splits into "see", "<A", "id=2>the",
        // "docs</A>", "now". The loop below rejoins the middle three into "<A id=2>the docs</A>".
        if (word.compare(0, 2, L"<A") == 0) {
            // The element takes the following words up to the one that closes it (or the rest).
            while (word.find(L"</A>") == std::wstring::npos && i + 1 < pieces.size()) word += L" " + pieces[++i];
            Link link;
            ParseLink(word, link.id, link.text);
            // The raw element is kept as the word, and Layout parses it again to find its map
            // entry.
            m_words.push_back(word);
            // Links are keyed by their text. Two links with the same text share one entry, which
            // keeps the later one's id.
            m_links[link.text] = link;
        } else {
            m_words.push_back(word);
        }
    }
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CLinkField::EnsureFonts() {
    // Fonts are made on first use and kept. The link font is the text font's family, one unit
    // smaller, with underline added.
    if (!m_pFont) m_pFont = CreateSystemFont(-1, false);
    if (m_pFont && !m_pLinkFont) {
        FontFamily family;
        m_pFont->GetFamily(&family);
        m_pLinkFont = std::make_unique<Font>(&family, m_pFont->GetSize() - 1.0f,
                                             m_pFont->GetStyle() | FontStyleUnderline, m_pFont->GetUnit());
    }
}

float CLinkField::Layout(Graphics& graphics, bool draw) {
    EnsureFonts();
    if (!m_pFont || !m_pLinkFont) return 0.0f;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    StringFormat format(StringFormat::GenericTypographic());
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentNear);
    format.SetTrimming(StringTrimmingEllipsisCharacter);
    format.SetFormatFlags(format.GetFormatFlags() | StringFormatFlagsMeasureTrailingSpaces);
    // The space as the default layout measures it (with its padding): half of it is one blank.
    RectF spaceBox;
    graphics.MeasureString(L" ", 1, m_pFont.get(), PointF(0, 0), &spaceBox);
    const REAL spaceAdvance = spaceBox.Width / 2.0f;
    // One line is the font height plus one, truncated. For example, 15.3 gives 16.
    const REAL lineHeight = static_cast<REAL>(static_cast<int>(m_pFont->GetHeight(&graphics) + 1.0f));
    const REAL right = static_cast<REAL>(client.right);
    SolidBrush textBrush(m_clrText), linkBrush(m_clrLink);
    REAL x = 0.0f, y = 0.0f;
    for (const std::wstring& word : m_words) {
        Link* link = nullptr;
        std::wstring shown = word;
        if (word.compare(0, 2, L"<A") == 0) {
            int id;
            std::wstring text;
            ParseLink(word, id, text);
            auto it = m_links.find(text);
            if (it != m_links.end()) link = &it->second;
            shown = text;
        }
        const Font* font = link ? m_pLinkFont.get() : m_pFont.get();
        RectF box;
        graphics.MeasureString(shown.c_str(), static_cast<INT>(shown.size()), font, PointF(0, 0), &format, &box);
        // A word wraps only if it is not first on its line. A word wider than the client therefore
        // stays on its own line and runs past the right edge.
        if (x > 0.0f && x + box.Width > right) {
            x = 0.0f;
            y += lineHeight;
        }
        RectF placed(x, y, box.Width, box.Height);
        // Rectangles are stored even when not drawing, so GetRequiredHeight also refreshes the hit
        // areas.
        if (link) link->rect = placed;
        if (draw)
            graphics.DrawString(shown.c_str(), static_cast<INT>(shown.size()), font, placed, &format,
                                link ? &linkBrush : &textBrush);
        x += box.Width + spaceAdvance;
    }
    // Returns the top of the last line, not the total height.
    return y;
}

int CLinkField::GetRequiredHeight() {
    if (!m_hWnd) return 0;
    EnsureFonts();
    if (!m_pFont) return 0;
    fw::CClientDC dc(m_hWnd);
    Graphics graphics(dc.get());
    const float top = Layout(graphics, false);
    // Adds one line height below the last line's top. For example, two 16-unit lines with a 15.3
    // font height give 16 + 15.3 + 1, truncated to 32.
    return static_cast<int>(top + m_pFont->GetHeight(&graphics) + 1.0f);
}

CLinkField::Link* CLinkField::LinkAt(PointF point) {
    // The map is ordered by link text, so when rectangles overlap, the text that sorts first wins.
    for (auto& [text, link] : m_links)
        if (link.rect.Contains(point)) return &link;
    return nullptr;
}

LRESULT CLinkField::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        fw::CPaintDC dc(m_hWnd);
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        // The client area is filled with the background colour and then drawn in one copy, which
        // is why WM_ERASEBKGND is skipped.
        CMemDC memory(dc, m_clrBackground.ToCOLORREF(), &client);
        Graphics graphics(memory.GetSafeHdc());
        graphics.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
        Layout(graphics, true);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Coordinates are sign-extended, because while the mouse is captured they can lie left of
        // or above the control.
        PointF point(static_cast<REAL>(static_cast<short>(LOWORD(lParam))),
                     static_cast<REAL>(static_cast<short>(HIWORD(lParam))));
        bool any = false;
        for (auto& [text, link] : m_links) {
            link.hover = link.rect.Contains(point) != FALSE;
            any = any || link.hover;
        }
        if (any) {
            // Capturing the mouse while over a link means the move that leaves the control still
            // arrives here to clear hover and release the capture.
            if (::GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        } else {
            if (::GetCapture() == m_hWnd) ::ReleaseCapture();
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        PointF point(static_cast<REAL>(static_cast<short>(LOWORD(lParam))),
                     static_cast<REAL>(static_cast<short>(HIWORD(lParam))));
        Link* link = LinkAt(point);
        m_strPressed = link ? link->text : std::wstring();
        return 0;
    }
    case WM_LBUTTONUP: {
        PointF point(static_cast<REAL>(static_cast<short>(LOWORD(lParam))),
                     static_cast<REAL>(static_cast<short>(HIWORD(lParam))));
        // A click counts only when the button goes down and comes back up inside the same link's
        // rectangle.
        auto it = m_strPressed.empty() ? m_links.end() : m_links.find(m_strPressed);
        m_strPressed.clear();
        if (it != m_links.end() && it->second.rect.Contains(point))
            ::PostMessageW(::GetParent(m_hWnd), WM_LINK_CLICKED, static_cast<WPARAM>(it->second.id), 0);
        return 0;
    }
    // While any link is hovered the message is answered here, so the default handling does not put
    // back the class's arrow cursor.
    case WM_SETCURSOR:
        for (const auto& [text, link] : m_links)
            if (link.hover) return TRUE;  // keeps the hand
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
