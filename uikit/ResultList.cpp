/*
 * Implements a scrollable, owner-drawn list. The list owns groups, each group owns its sub-headers
 * (CRLIRoot), and each sub-header owns its rows (CRLItem), which can carry check boxes with none,
 * some or all states. Layout works in DPI-independent units, with scroll positions counted in
 * kStep steps. PaintTo scales one shared 32-bit bitmap for both GDI and GDI+ and asks each group
 * to draw itself down to the visible bottom. Clicks, keys and accessibility requests all walk the
 * same group, sub-header and row geometry, and they recount check totals after every toggle.
 */
#include "uikit/ResultList.h"

#include "framework/Gdi.h"
#include "framework/Dpi.h"
#include "uikit/Drawing.h"
#include "uikit/GdiPlusInc.h"
#include "uikit/ResultListAccessible.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeResources.h"
#include "win/AppMessages.h"
#include "win/Result.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr wchar_t kListClass[] = L"KavendorResultList";
constexpr wchar_t kEmptyText[] = L"There are no items to display.";
// Every sub-header and item row is one scroll step tall, so a vertical scroll position times kStep
// is always a row-aligned offset in layout units.
constexpr int kRow = CResultList::kStep;
// The height of a group's band above its first sub-header; GetHeight, the hit tests, painting and
// both row lists all place the first sub-header this far below the group's top.
constexpr int kGroupBand = 53;
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

constexpr COLORREF kGrey = RGB(0x7D, 0x7D, 0x7D);
constexpr COLORREF kSubHeaderBlue = RGB(0xD3, 0xE2, 0xF1);
constexpr COLORREF kLeadBand = RGB(0xF2, 0xF6, 0xFB);
constexpr COLORREF kRowBand = RGB(0xE3, 0xEE, 0xF8);
constexpr COLORREF kHighlightText = 0xFF0000;  // blue in COLORREF order

// Leaves the DC's background colour set to color, which is why callers that draw opaque text
// afterwards set the background colour again.
void FillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    RECT rect{left, top, right, bottom};
    // ExtTextOut with an opaque rectangle fills without a brush object.
    ::SetBkColor(dc, color);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Does nothing without a GDI+ surface or with an empty image; rows pass their list's paint
// graphics, which is null when the row has no list.
void DrawImageAt(Gdiplus::Graphics* graphics, const CSkinImage* image, int x, int y, int width, int height) {
    if (!graphics || !image || !*image) return;
    graphics->DrawImage(image->get(), x, y, width, height);
}

// At its natural size: the image's 1x size, which is its size in layout units.
void DrawImageNatural(Gdiplus::Graphics* graphics, const CSkinImage* image, int x, int y) {
    if (!graphics || !image || !*image) return;
    // At a scale of 1.5, a 36 x 24 pixel image is drawn 24 x 16 units, and the paint transform
    // scales it back to 36 x 24 pixels.
    const double scale = fw::DpiScale();
    DrawImageAt(graphics, image, x, y, static_cast<int>(std::lround(image->Width() / scale)),
                static_cast<int>(std::lround(image->Height() / scale)));
}

void AddRoundRect(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& r, float d) {
    MakeRoundRectPath(path, r, d, kCornersAll);
}

// The check box glyph in a 12 x 12 square: none, all (a tick) or some (a filled square).
void DrawCheckGlyph(Gdiplus::Graphics* graphics, int x, int y, int state) {
    if (!graphics) return;
    const Gdiplus::RectF square(static_cast<float>(x), static_cast<float>(y), 12.0f, 12.0f);
    const Gdiplus::Color ink(0xFF, 0x4B, 0x4B, 0x4B);
    {
        Gdiplus::GraphicsPath fillPath;
        AddRoundRect(fillPath, square, 2.0f);
        // The fill is a path gradient, light grey at a centre pulled toward the top-left corner
        // and white at the edge; the focus scales spread the centre colour over the inner 30
        // percent.
        Gdiplus::PathGradientBrush gradient(&fillPath);
        gradient.SetCenterColor(Gdiplus::Color(0xFF, 0xE6, 0xE6, 0xE6));
        gradient.SetCenterPoint(Gdiplus::PointF(square.X + 0.12f * square.Width, square.Y + 0.12f * square.Height));
        Gdiplus::Color surround(0xFF, 0xFF, 0xFF, 0xFF);
        INT count = 1;
        gradient.SetSurroundColors(&surround, &count);
        gradient.SetFocusScales(0.3f, 0.3f);
        graphics->FillPath(&gradient, &fillPath);
    }
    Gdiplus::GraphicsPath outline;
    AddRoundRect(outline, square, 6.0f);
    Gdiplus::Pen pen(ink, 1.0f);
    graphics->DrawPath(&pen, &outline);
    // Some: a solid square inset 3 units on each side, so 6 x 6 inside the 12 x 12 box.
    if (state == kCheckSome) {
        Gdiplus::SolidBrush brush(ink);
        graphics->FillRectangle(&brush, square.X + 3, square.Y + 3, square.Width - 6, square.Height - 6);
    } else if (state == kCheckAll) {
        Gdiplus::Pen tick(ink, 1.8f);
        // The tick runs through points given as fractions of the square; for a box at (0, 0) they
        // are (1.8, 5.4), (4.2, 9) and (10.2, 3).
        const Gdiplus::PointF points[] = {
            {square.X + 0.15f * square.Width, square.Y + 0.45f * square.Height},
            {square.X + 0.35f * square.Width, square.Y + 0.75f * square.Height},
            {square.X + 0.85f * square.Width, square.Y + 0.25f * square.Height}};
        graphics->DrawLines(&tick, points, 3);
    }
}

// GDI and GDI+ share the paint bitmap; each flushes before the other draws.
void FlushGdiplus(Gdiplus::Graphics* graphics) {
    if (graphics) graphics->Flush(Gdiplus::FlushIntentionSync);
}

// Inset one unit on each side so that the frame stays inside the row; DrawFocusRect draws by XOR,
// so drawing the same frame twice would erase it.
void DrawFocusFrame(HDC dc, int left, int top, int right, int bottom) {
    RECT rect{left + 1, top + 1, right - 1, bottom - 1};
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    ::DrawFocusRect(dc, &rect);
}

}  // namespace

// ---- CRLIBase ----

bool CRLIBase::PreDraw(HDC, const RECT&, int, int&) { return true; }
// CRLItem::Draw ignores what PostDraw returns, while PreDraw returning false stops a row's own
// drawing; these defaults keep the standard look.
bool CRLIBase::PostDraw(HDC, const RECT&, int, int&) { return false; }
// -1 means the hook takes no part. Any other value is returned by the sub-header's or group's hit
// test in place of its own checks, except that an item hook's kHitChecked also toggles that item.
int CRLIBase::HitTestHook(int, int, int, int, int, int) { return -1; }

// ---- CRLItem ----

bool CRLItem::DrawCell(int, int, int, int, int, HDC) { return true; }

// Draws one row in layout units: a lead band with the lead image, then from x + 30 a lighter band
// holding the check box, caption and icon, then one text cell per list column after the first.
// Returns kRow whatever height the hooks set, unless PreDraw stops the drawing, in which case the
// hook's height is returned.
int CRLItem::Draw(HDC dc, const RECT& rect, int bottom) {
    const int L = rect.left, T = rect.top, R = rect.right, B = T + kRow;
    int height = kRow;
    if (!PreDraw(dc, rect, bottom, height)) return height;
    Gdiplus::Graphics* graphics = m_pList ? m_pList->PaintGraphics() : nullptr;

    // From 30 units on, the row band overdraws the lead band, so only the leftmost 30 units keep
    // the lead colour; both fills start one unit down and leave the row's top line untouched.
    FillSolid(dc, L, T + 1, R, B, kLeadBand);
    FillSolid(dc, L + 30, T + 1, R, B, kRowBand);
    ::GdiFlush();
    DrawImageNatural(graphics, m_pLeadImage, L + 2, T + 3);
    // The glyph spans x 31 to 43, which lines up with the 30 to 43 toggle zone in
    // CRLIRoot::HitTest.
    if (m_bShowCheckBox) DrawCheckGlyph(graphics, L + 31, T + 9, m_nCheckState);
    FlushGdiplus(graphics);

    // The caption lives in the first column; with no columns, the whole row width counts as that
    // column.
    const int firstColumn = m_pList && m_pList->GetColumnCount() > 0 ? m_pList->GetColumnWidth(0) : R - L;
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, kRowBand);
    ::SetTextColor(dc, m_bHighlight ? kHighlightText : RGB(0, 0, 0));
    // The caption starts after the check box (47) or after the lead band (35) and stops 26 units
    // short of the first column's end: with a 300-unit column and a check box it spans 47 to 274,
    // and a column too narrow for that draws no caption.
    RECT caption{L + (m_bShowCheckBox ? 47 : 35), T + 1, L + firstColumn - 26, B};
    if (caption.right > caption.left)
        ::DrawTextW(dc, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()), &caption,
                    kTextFlags | DT_END_ELLIPSIS);

    const CSkinImage* icon = m_bHighlight ? m_pAltIcon : m_pIcon;
    if (icon && graphics) {
        RECT measured{0, 0, 0, 0};
        ::DrawTextW(dc, m_strCaption.c_str(), static_cast<int>(m_strCaption.size()), &measured,
                    kTextFlags | DT_CALCRECT);
        // The icon goes 5 units after the caption's measured end but never past the caption
        // rectangle: a 120-unit caption starting at 47 puts it at 172.
        const int textRight = std::min<int>(caption.left + (measured.right - measured.left), caption.right);
        ::GdiFlush();
        DrawImageNatural(graphics, icon, textRight + 5, T + 3);
        FlushGdiplus(graphics);
        ::SetBkColor(dc, kRowBand);
    }

    if (m_pList) {
        int x = L + firstColumn;
        const int columns = m_pList->GetColumnCount();
        // m_arrColumns[i] is the text of list column i + 1, since column 0 holds the caption; the
        // loop stops when either the texts or the list columns run out.
        for (int i = 0; i < static_cast<int>(m_arrColumns.size()) && i + 1 < columns; ++i) {
            const int width = m_pList->GetColumnWidth(i + 1);
            // A DrawCell override that returns false keeps the default text out of that cell.
            if (DrawCell(i, x, T + 1, x + width, B, dc)) {
                RECT cell{x, T + 1, x + width, B};
                ::DrawTextW(dc, m_arrColumns[i].c_str(), static_cast<int>(m_arrColumns[i].size()), &cell,
                            kTextFlags | DT_END_ELLIPSIS);
            }
            x += width;
        }
        // The focus frame starts at x + 30, so it leaves out the lead band.
        if (m_pList->HasFocusRowDrawn(this)) DrawFocusFrame(dc, L + 30, T, R, B);
    }
    PostDraw(dc, rect, bottom, height);
    return kRow;
}

// ---- CRLIRoot ----

CRLIRoot::~CRLIRoot() { DeleteItems(); }

// One header row plus one row per item, so three items take 4 steps.
int CRLIRoot::GetHeight() const { return kRow + kRow * GetItemCount(); }
int CRLIRoot::GetItemCount() const { return static_cast<int>(m_arrItems.size()); }

// A new item joins a fully checked sub-header already checked; m_nCheckedCount is not changed
// here, and callers bring it up to date with RecomputeState.
void CRLIRoot::AttachItem(CRLItem* item) {
    item->m_pRoot = this;
    if (m_nCheckState == kCheckAll) item->m_nCheckState = kCheckAll;
    m_arrItems.push_back(item);
}

// Any non-zero check state counts; the item's data pointer is collected rather than the item, and
// nothing is collected when the sub-header shows no check boxes.
void CRLIRoot::CollectChecked(std::vector<void*>& checked) const {
    if (!m_bShowCheckBox) return;
    for (const CRLItem* item : m_arrItems)
        if (item->m_nCheckState) checked.push_back(item->m_pData);
}

// Puts every item and the header into one state and sets the count to all or none; the group's
// total is left alone, so callers follow with RecountChecked.
void CRLIRoot::SetAllChecked(int state) {
    for (CRLItem* item : m_arrItems) item->m_nCheckState = state;
    m_nCheckState = state;
    m_nCheckedCount = state ? GetItemCount() : 0;
}

// Derives the header state from a fresh count: 0 of 5 gives kCheckNone, 2 of 5 gives kCheckSome, 5
// of 5 gives kCheckAll, and an empty sub-header counts as none.
void CRLIRoot::RecomputeState() {
    m_nCheckedCount = static_cast<int>(
        std::count_if(m_arrItems.begin(), m_arrItems.end(), [](const CRLItem* item) { return item->m_nCheckState != 0; }));
    m_nCheckState = m_nCheckedCount == 0 ? kCheckNone : (m_nCheckedCount == GetItemCount() ? kCheckAll : kCheckSome);
}

// The sub-header owns its items and deletes them here; the list's flat item array still holds
// their pointers until the caller clears it, as Clear does.
void CRLIRoot::DeleteItems() {
    for (CRLItem* item : m_arrItems) delete item;
    m_arrItems.clear();
    m_nCheckedCount = 0;
}

// Flips an item between none and all; RecomputeState then recounts from the items, so the count
// and the header state it leaves match the items.
void CRLIRoot::ToggleItem(CRLItem* item) {
    item->m_nCheckState = item->m_nCheckState ? kCheckNone : kCheckAll;
    m_nCheckedCount += item->m_nCheckState ? 1 : -1;
    RecomputeState();
}

// Removes the item without deleting it and without touching the counts; RemoveItem does both.
bool CRLIRoot::DetachItem(CRLItem* item) {
    auto found = std::find(m_arrItems.begin(), m_arrItems.end(), item);
    if (found == m_arrItems.end()) return false;
    m_arrItems.erase(found);
    return true;
}

// Hit-tests a sub-header block from top to bottom and acts on the click: the header's zone at x 16
// to 29 flips every item, and an item's zone at x 30 to 43 toggles that item. Returns kHitOutside
// for y outside the block and kHitNone below the last item.
int CRLIRoot::HitTest(int left, int top, int right, int bottom, int x, int y) {
    if (y < top || y >= bottom) return kHitOutside;
    if (y < top + kRow) {
        const int hook = HitTestHook(left, top, right, top + kRow, x, y);
        if (hook != -1) return hook;
        if (!m_bShowCheckBox) return kHitRow;
        if (x >= left + 16 && x <= left + 29) {
            // A header in the mixed state is cleared by a click rather than fully checked.
            SetAllChecked(m_nCheckState == kCheckNone ? kCheckAll : kCheckNone);
            return kHitChecked;
        }
        return kHitRow;
    }
    // With top 0 and a step of 20, y = 47 gives (47 - 20) / 20 = 1, the second item.
    const int index = (y - top - kRow) / kRow;
    if (index >= GetItemCount()) return kHitNone;
    CRLItem* item = m_arrItems[index];
    const int rowTop = top + kRow + kRow * index;
    const int hook = item->HitTestHook(left, rowTop, right, rowTop + kRow, x, y);
    if (hook == kHitChecked) {
        ToggleItem(item);
        return kHitChecked;
    }
    if (hook != -1) return hook;
    if (!item->m_bShowCheckBox) return kHitRow;
    if (x >= left + 30 && x <= left + 43) {
        ToggleItem(item);
        return kHitChecked;
    }
    return kHitRow;
}

// Works like HitTest but changes nothing: it reports what a click would hit, ignores the hooks,
// and sets item only when x lies in the first column, leaving item untouched otherwise.
int CRLIRoot::HitTestItem(int left, int top, int, int bottom, int x, int y, CRLItem*& item) {
    if (y < top || y >= bottom) return kHitOutside;
    if (y < top + kRow) return m_bShowCheckBox && x >= left + 16 && x <= left + 29 ? kHitChecked : kHitRow;
    const int index = (y - top - kRow) / kRow;
    if (index >= GetItemCount()) return kHitNone;
    CRLItem* row = m_arrItems[index];
    // GetColumnWidth gives -1 when there are no columns; clamped to 0, the first-column test then
    // matches only x == left.
    const int firstColumn = m_pList ? std::max(0, m_pList->GetColumnWidth(0)) : 0;
    if (x >= left && x <= left + firstColumn) item = row;
    if (row->m_bShowCheckBox && x >= left + 30 && x <= left + 43) return kHitChecked;
    return kHitRow;
}

// Draws the header row if any part of it lies between 0 and bottom, then only the item rows that
// can be seen. It returns the full height even when nothing was drawn, and an empty sub-header
// returns 0.
int CRLIRoot::Draw(HDC dc, const RECT& rect, int bottom) {
    if (m_arrItems.empty()) return 0;
    const int L = rect.left, T = rect.top, R = rect.right;
    Gdiplus::Graphics* graphics = m_pList ? m_pList->PaintGraphics() : nullptr;
    if (T + kRow > 0 && T < bottom) {
        // Only the top line keeps the grey, because the blue fill covers the rest from one unit
        // down.
        FillSolid(dc, L, T, R, T + kRow, kGrey);
        FillSolid(dc, L, T + 1, R, T + kRow, kSubHeaderBlue);
        // An image, when there is one, takes the place of the header's check glyph; the base list
        // supplies none.
        const CSkinImage* image = m_pList ? m_pList->GetSubHeaderImage(m_strName) : nullptr;
        ::GdiFlush();
        if (image)
            DrawImageNatural(graphics, image, L + 2, T + 2);
        else if (m_bShowCheckBox)
            DrawCheckGlyph(graphics, L + 16, T + 9, m_nCheckState);  // the toggle zone shows its state
        FlushGdiplus(graphics);
        HGDIOBJ previous = m_pList ? ::SelectObject(dc, m_pList->CountFont()) : nullptr;
        ::SetBkMode(dc, OPAQUE);
        ::SetBkColor(dc, kSubHeaderBlue);
        ::SetTextColor(dc, RGB(0, 0, 0));
        RECT name{L + 30, T + 1, R, T + kRow};
        ::DrawTextW(dc, m_strName.c_str(), static_cast<int>(m_strName.size()), &name, kTextFlags);
        if (previous) ::SelectObject(dc, previous);
        if (m_pList && m_pList->HasFocusRowDrawn(this)) DrawFocusFrame(dc, L, T, R, T + kRow);
    }
    // Rows entirely above the visible top are skipped without a walk.
    const int firstTop = T + kRow;
    // With T = -95 and a step of 20, firstTop is -75 and index is 3, so the first row drawn has
    // its top at -15, the first one that reaches below 0.
    int index = firstTop < 0 ? (-firstTop) / kRow : 0;
    for (int rowTop = firstTop + kRow * index; index < GetItemCount() && rowTop < bottom; ++index, rowTop += kRow) {
        RECT row{L, rowTop, R, rowTop + kRow};
        m_arrItems[index]->Draw(dc, row, bottom);
    }
    return GetHeight();
}

// ---- CRLIGroup ----

CRLIGroup::CRLIGroup(std::wstring key, bool checkable, const CSkinImage* image)
    : m_strKey(std::move(key)), m_pImage(image), m_bCheckable(checkable) {
    // The caption is the key, and check boxes show only in checkable groups.
    m_strCaption = m_strKey;
    m_bShowCheckBox = checkable ? 1 : 0;
}

CRLIGroup::~CRLIGroup() { DeleteSubHeaders(); }

// The group owns the new sub-header, which takes the group's list and check box setting; it starts
// empty, so it adds no height until an item joins it.
CRLIRoot* CRLIGroup::AddSubHeader(const std::wstring& name) {
    auto* root = new CRLIRoot;
    root->m_strName = name;
    root->m_strCaption = name;
    root->m_pGroup = this;
    root->m_pList = m_pList;
    root->m_bShowCheckBox = m_bCheckable ? 1 : 0;
    m_arrSubHeaders.push_back(root);
    return root;
}

// Throws std::invalid_argument for an index outside the sub-headers; InsertItem catches it and
// deletes the item.
bool CRLIGroup::AddItem(CRLItem* item, int subHeaderIndex) {
    if (subHeaderIndex < 0 || subHeaderIndex >= static_cast<int>(m_arrSubHeaders.size()))
        throw std::invalid_argument("sub-header index out of range");
    CRLIRoot* root = m_arrSubHeaders[subHeaderIndex];
    if (!root) return false;
    item->m_pRoot = root;
    item->m_pList = m_pList;
    item->m_bShowCheckBox = m_bCheckable ? 1 : 0;
    root->AttachItem(item);
    // The first item to join a sub-header in a fully checked group checks that whole sub-header.
    if (root->GetItemCount() == 1 && m_nCheckState == kCheckAll) root->SetAllChecked(kCheckAll);
    // Counts items across all sub-headers; an empty group takes no height and is skipped
    // everywhere.
    ++m_nItemCount;
    return true;
}

void CRLIGroup::CollectChecked(std::vector<void*>& checked) const {
    if (!m_bCheckable) return;
    for (const CRLIRoot* root : m_arrSubHeaders) root->CollectChecked(checked);
}

// Sums the sub-headers' counts; a group without check boxes keeps its total as it was.
void CRLIGroup::RecountChecked() {
    if (!m_bCheckable) return;
    m_nCheckedTotal = 0;
    for (const CRLIRoot* root : m_arrSubHeaders) m_nCheckedTotal += root->m_nCheckedCount;
}

// The band plus each non-empty sub-header and one separating unit after it: with a band of 53, a
// step of 20, and sub-headers of 2 and 3 items, that gives 53 + 61 + 81 = 195.
int CRLIGroup::GetHeight() const {
    if (m_nItemCount == 0) return 0;
    int height = kGroupBand;
    for (const CRLIRoot* root : m_arrSubHeaders)
        if (root->GetItemCount() > 0) height += root->GetHeight() + 1;
    return height;
}

int CRLIGroup::GetItemCount() const { return m_nItemCount; }

// Deleting a sub-header deletes its items through the sub-header's destructor.
void CRLIGroup::DeleteSubHeaders() {
    for (CRLIRoot* root : m_arrSubHeaders) delete root;
    m_arrSubHeaders.clear();
    m_nItemCount = 0;
    m_nCheckedTotal = 0;
}

// The group's hook sees the whole group first. Then each non-empty sub-header is tried in turn:
// kHitStop returns at once, and any other hit inside a sub-header recounts the total, because it
// may have toggled check boxes.
int CRLIGroup::HitTest(int left, int top, int right, int bottom, int x, int y) {
    const int hook = HitTestHook(left, top, right, bottom, x, y);
    if (hook != -1) return hook;
    int rootTop = top + kGroupBand;
    for (CRLIRoot* root : m_arrSubHeaders) {
        if (root->GetItemCount() == 0) continue;
        const int height = root->GetHeight();
        const int result = root->HitTest(left, rootTop, right, rootTop + height, x, y);
        if (result == kHitStop) return result;
        if (result != kHitOutside) {
            RecountChecked();
            return result;
        }
        // A click on the band or on the one-unit gap after a sub-header lies outside every
        // sub-header and ends as kHitNone.
        rootTop += height + 1;
    }
    return kHitNone;
}

// Uses the same walk as HitTest but without the group hook or any toggling.
int CRLIGroup::HitTestItem(int left, int top, int right, int, int x, int y, CRLItem*& item) {
    int rootTop = top + kGroupBand;
    for (CRLIRoot* root : m_arrSubHeaders) {
        if (root->GetItemCount() == 0) continue;
        const int height = root->GetHeight();
        const int result = root->HitTestItem(left, rootTop, right, rootTop + height, x, y, item);
        if (result != kHitOutside) return result;
        rootTop += height + 1;
    }
    return kHitNone;
}

// When the band is on screen, draws the 48 x 48 image, the title from x + 60 to 50 units short of
// the right edge, and the count right-aligned in the last 180 units. It then draws the sub-headers
// that reach into view and returns the full group height.
int CRLIGroup::Draw(HDC dc, const RECT& rect, int bottom) {
    if (m_nItemCount == 0) return 0;
    const int L = rect.left, T = rect.top, R = rect.right;
    const int height = GetHeight();
    if (T + kGroupBand > 0 && T < bottom) {
        Gdiplus::Graphics* graphics = m_pList ? m_pList->PaintGraphics() : nullptr;
        ::GdiFlush();
        DrawImageAt(graphics, m_pImage, L + 2, T + 2, 48, 48);
        FlushGdiplus(graphics);
        // previous holds the DC's original font, so selecting the count font below needs no
        // restore of its own.
        HGDIOBJ previous = m_pList ? ::SelectObject(dc, m_pList->GroupTitleFont()) : nullptr;
        ::SetBkMode(dc, OPAQUE);
        ::SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
        ::SetTextColor(dc, RGB(0, 0, 0));
        RECT title{L + 60, T + 2, R - 50, T + 50};
        ::DrawTextW(dc, m_strKey.c_str(), static_cast<int>(m_strKey.size()), &title, kTextFlags);

        if (m_pList) ::SelectObject(dc, m_pList->CountFont());
        wchar_t count[96];
        // Recounted just before drawing, so the band shows, for example, "3 of 7 item(s)
        // selected".
        if (m_bCheckable) {
            RecountChecked();
            swprintf(count, 96, L"%d of %d item(s) selected", m_nCheckedTotal, m_nItemCount);
        } else {
            swprintf(count, 96, L"%d item(s)", m_nItemCount);
        }
        ::SetBkMode(dc, TRANSPARENT);
        RECT countRect{R - 180, T + 35, R - 5, T + 50};
        ::DrawTextW(dc, count, -1, &countRect, kTextFlags | DT_RIGHT);
        if (previous) ::SelectObject(dc, previous);
    }
    int rootTop = T + kGroupBand;
    for (CRLIRoot* root : m_arrSubHeaders) {
        // Stops once a sub-header would start at or below the visible bottom; empty sub-headers
        // take no space.
        if (rootTop >= bottom) break;
        if (root->GetItemCount() == 0) continue;
        const int rootHeight = root->GetHeight();
        if (rootTop + rootHeight > 0) {
            RECT rootRect{L, rootTop, R, rootTop + rootHeight};
            root->Draw(dc, rootRect, bottom);
        }
        rootTop += rootHeight + 1;
    }
    const int lineY = T + height - 1 + 1;  // the line closes the group, on its final top
    if (lineY >= 0 && lineY < bottom) FillSolid(dc, L, lineY, R, lineY + 1, kGrey);
    return height;
}

// ---- CResultList ----

CResultList::CResultList() = default;

CResultList::~CResultList() {
    // Disconnected before the rows are deleted, as at WM_NCDESTROY, so the accessible object stops
    // referring to this list.
    uikit::DisconnectResultListObject(m_pAccessible);
    m_bInLayout = true;  // no layout while the rows go
    for (CRLIGroup* group : m_arrGroups) delete group;
    m_arrGroups.clear();
}

// Registers a class without a background brush, since WM_ERASEBKGND is skipped and every paint
// fills the whole client area, and with double clicks enabled. Then creates the child control with
// kControlId.
bool CResultList::CreateList(HWND parent) {
    WNDCLASSEXW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kListClass;
    if (!RegisterWindowClass(wc)) return false;
    if (!CreateEx({.className = kListClass,
                   .title = L"GroupList",
                   .style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER,
                   .parent = parent,
                   .childId = static_cast<UINT_PTR>(kControlId)}))
        return false;
    m_dScale = fw::DpiScale();
    // A scale of zero or less would break every division by m_dScale, so 1.0 is used instead.
    if (m_dScale <= 0) m_dScale = 1.0;

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    font.lfWeight = FW_NORMAL;
    // Painting scales layout units to the screen, so the font is kept in layout units as well.
    font.lfHeight = static_cast<LONG>(std::lround(font.lfHeight / m_dScale));
    // For example, -18 pixels at scale 1.5 becomes -12; a height of 0 would ask for the default
    // size, so -12 is used instead.
    if (font.lfHeight == 0) font.lfHeight = -12;
    // m_fontList owns the handle; the WM_SETFONT below makes WindowProc build the title and count
    // fonts from it.
    m_fontList.reset(::CreateFontIndirectW(&font));
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontList.get()), FALSE);
    return true;
}

// The title and count fonts keep the base font's other attributes, with fixed heights of -15
// (bold) and -12 (weight 500) in layout units. A null or unreadable font still becomes m_hListFont
// but leaves the derived fonts as they were.
void CResultList::BuildFonts(HFONT baseFont) {
    m_hListFont = baseFont;
    LOGFONTW font{};
    if (!baseFont || !::GetObjectW(baseFont, sizeof font, &font)) return;
    LOGFONTW title = font;
    title.lfHeight = -15;
    title.lfWeight = 700;
    m_fontGroupTitle.reset(::CreateFontIndirectW(&title));
    LOGFONTW count = font;
    count.lfHeight = -12;
    count.lfWeight = 500;
    m_fontCount.reset(::CreateFontIndirectW(&count));
}

void CResultList::ResetList() {
    Clear(true);
    FitColumns(false);
}

// Takes ownership of item: when the group or index is invalid or the group refuses the item, it is
// deleted and false is returned. A null item just returns false.
bool CResultList::InsertItem(CRLItem* item, CRLIGroup* group, int subHeaderIndex) {
    if (!item) return false;
    if (!group || subHeaderIndex < 0 || subHeaderIndex >= static_cast<int>(group->m_arrSubHeaders.size())) {
        delete item;
        return false;
    }
    ForgetAccessibleRows();
    // Pushed before AddItem so that a refusal can roll it back with pop_back.
    m_arrAllItems.push_back(item);
    bool added = false;
    try {
        added = group->AddItem(item, subHeaderIndex);
    } catch (const std::exception&) {
        KV_LOG_CAUGHT();
        added = false;
    }
    if (!added) {
        m_arrAllItems.pop_back();
        delete item;
        return false;
    }
    item->m_pList = this;
    // During a bulk insert, check states, layout and repaint all wait for EndBulkInsert.
    if (m_bBulkInsert) return true;
    Layout();
    // Only the group that took the row can have changed its states.
    for (CRLIRoot* root : group->m_arrSubHeaders) root->RecomputeState();
    group->RecountChecked();
    ScheduleUpdate();
    return true;
}

// Recomputes every sub-header's state and every group's total once, then lays out and repaints,
// instead of doing that work per row.
void CResultList::EndBulkInsert() {
    if (!m_bBulkInsert) return;
    m_bBulkInsert = false;
    for (CRLIGroup* group : m_arrGroups) {
        for (CRLIRoot* root : group->m_arrSubHeaders) root->RecomputeState();
        group->RecountChecked();
    }
    Layout();
    ScheduleUpdate();
}

// A group created here is checkable and has no image; an existing group keeps its own settings.
bool CResultList::AddItem(CRLItem* item, const std::wstring& groupKey, int subHeaderIndex) {
    return InsertItem(item, GetOrCreateGroup(groupKey, true, nullptr), subHeaderIndex);
}

void CResultList::GetCheckedItems(std::vector<void*>& checked) const {
    for (const CRLIGroup* group : m_arrGroups) group->CollectChecked(checked);
}

// Removes and deletes the first row whose data pointer matches, keeping the counts and keyboard
// focus in order; returns false when no row carries data.
bool CResultList::RemoveItem(void* data) {
    for (CRLIGroup* group : m_arrGroups) {
        for (CRLIRoot* root : group->m_arrSubHeaders) {
            for (CRLItem* item : root->m_arrItems) {
                if (item->m_pData != data) continue;
                // Where the keyboard focus goes when its row disappears: the row now at its place.
                int focusIndex = -1;
                // The focus row's index is taken before the removal, while it still refers to the
                // old row order.
                if (m_pFocusRow) {
                    const auto rows = VisibleRows();
                    for (size_t i = 0; i < rows.size(); ++i)
                        if (rows[i].row == m_pFocusRow) focusIndex = static_cast<int>(i);
                }
                root->DetachItem(item);
                // Adjusted by hand, because DetachItem leaves the counts alone.
                if (item->m_nCheckState && root->m_nCheckedCount > 0) --root->m_nCheckedCount;
                --group->m_nItemCount;
                // A group emptied by the removal stays in the list but takes no height and is not
                // drawn.
                if (group->m_nItemCount > 0) {
                    root->RecomputeState();
                    group->RecountChecked();
                }
                m_arrAllItems.erase(std::find(m_arrAllItems.begin(), m_arrAllItems.end(), item));
                delete item;
                // If the focus row was the one removed, the row now at its index takes the focus,
                // clamped to the new last row: losing the last of 8 rows moves the focus to index
                // 6.
                if (focusIndex >= 0) {
                    const auto rows = VisibleRows();
                    const bool stillShown = std::any_of(rows.begin(), rows.end(),
                                                        [this](const RowRef& r) { return r.row == m_pFocusRow; });
                    if (!stillShown)
                        m_pFocusRow = rows.empty() ? nullptr
                                                   : rows[std::min<size_t>(focusIndex, rows.size() - 1)].row;
                }
                Layout();
                ScheduleUpdate();
                return true;
            }
        }
    }
    return false;
}

int CResultList::GetRowCount() const { return static_cast<int>(m_arrAllItems.size()); }

// Deleting the groups deletes all sub-headers and rows; the column definitions and sub-header
// names stay.
void CResultList::Clear(bool redraw) {
    for (CRLIGroup* group : m_arrGroups) delete group;
    m_arrGroups.clear();
    m_mapGroups.clear();
    m_arrAllItems.clear();
    m_pFocusRow = nullptr;
    ForgetAccessibleRows();
    if (redraw) {
        Layout();
        ScheduleUpdate();
    }
}

void CResultList::AddColumn(bool fixed, int width) {
    m_arrColumns.push_back({fixed, width});
    m_nTotalColumnWidth += width;
}

// Shares the client width left after the fixed columns equally among the free ones, at least 200
// each. With a client of 700, two fixed columns of 100 and two free columns, each free column gets
// 250; with a client of 400 each gets 200, and the total of 600 then needs a horizontal bar.
void CResultList::FitColumns(bool skipLayout) {
    if (!m_arrColumns.empty()) {
        int fixedTotal = 0, freeColumns = 0;
        for (const Column& column : m_arrColumns) {
            if (column.fixed)
                fixedTotal += column.width;
            else
                ++freeColumns;
        }
        if (freeColumns > 0) {
            const int free = static_cast<int>(GetClientSizeUnits().cx) - fixedTotal;
            const int each = free <= 0 ? 200 : std::max(200, free / freeColumns);
            for (Column& column : m_arrColumns)
                if (!column.fixed) column.width = each;
        }
        m_nTotalColumnWidth = 0;
        for (const Column& column : m_arrColumns) m_nTotalColumnWidth += column.width;
    }
    // Layout passes true so that refitting inside it does not call Layout again.
    if (!skipLayout) Layout();
}

void CResultList::Refit() { FitColumns(false); }

// Keeps the total width in step; it does not lay out again, and an out-of-range index is ignored.
void CResultList::SetColumnWidth(int index, int width) {
    if (index < 0 || index >= GetColumnCount()) return;
    m_nTotalColumnWidth += width - m_arrColumns[index].width;
    m_arrColumns[index].width = width;
}

int CResultList::GetColumnWidth(int index) const {
    return index < 0 || index >= GetColumnCount() ? -1 : m_arrColumns[index].width;
}

int CResultList::GetColumnCount() const { return static_cast<int>(m_arrColumns.size()); }
int CResultList::GetScrollPos() const { return m_nVScrollPos; }

// Returns the position actually reached after clamping.
int CResultList::SetScrollPos(int pos) {
    ScrollV(pos);
    return m_nVScrollPos;
}

// Looks the group up by key; checkable and image matter only when the group is created. A new
// group gets every known sub-header name, so a sub-header index means the same thing in every
// group created afterwards.
CRLIGroup* CResultList::GetOrCreateGroup(const std::wstring& key, bool checkable, const CSkinImage* image) {
    if (auto found = m_mapGroups.find(key); found != m_mapGroups.end()) return found->second;
    auto* group = new CRLIGroup(key, checkable, image);
    group->m_pList = this;
    ForgetAccessibleRows();
    for (const std::wstring& name : m_arrSubHeaderNames) group->AddSubHeader(name);
    m_arrGroups.push_back(group);
    m_mapGroups.emplace(key, group);
    if (!m_bBulkInsert) Layout();
    return group;
}

// With toExistingGroups false, only groups created from now on get the sub-header, so its index is
// valid only in those.
void CResultList::AddSubHeader(const std::wstring& name, bool toExistingGroups) {
    m_arrSubHeaderNames.push_back(name);
    ForgetAccessibleRows();
    if (toExistingGroups)
        for (CRLIGroup* group : m_arrGroups) group->AddSubHeader(name);
}

const CSkinImage* CResultList::GetSubHeaderImage(const std::wstring&) { return nullptr; }

// Each non-empty group counts its height plus one separating unit; empty groups add nothing.
int CResultList::GetContentHeight() const {
    int content = 0;
    for (const CRLIGroup* group : m_arrGroups)
        if (group->GetItemCount() > 0) content += group->GetHeight() + 1;
    return content;
}

// Client pixels divided by the scale and truncated: 1000 x 600 at 1.25 gives 800 x 480.
SIZE CResultList::GetClientSizeUnits() const {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    return SIZE{static_cast<LONG>(client.right / m_dScale), static_cast<LONG>(client.bottom / m_dScale)};
}

// Turns content and column sizes into scroll ranges counted in steps, showing or hiding each bar
// as needed. The m_bInLayout flag stops re-entry while the work is done.
void CResultList::Layout() {
    ForgetAccessibleRows();
    if (!m_hWnd || m_bInLayout) return;
    m_bInLayout = true;
    bool shownChanged = false;
    // A bar that appears or goes changes the other dimension; a second pass settles both.
    for (int pass = 0; pass < 2; ++pass) {
        const bool vBefore = m_bVBarShown, hBefore = m_bHBarShown;
        SIZE client = GetClientSizeUnits();
        const int content = GetContentHeight();
        if (content > client.cy) {
            // Rounded up: content 1000, client 480 and a step of 20 give (520 + 19) / 20 = 26
            // steps, enough to reach the last unit.
            const int maximum = std::max(1, (content - static_cast<int>(client.cy) + kStep - 1) / kStep);
            if (maximum != m_nVScrollMax || !m_bVBarShown) {
                m_nVScrollMax = maximum;
                // The position is clamped against the new maximum, so a shrunk list never leaves
                // the view past its end.
                m_nVScrollPos = ClampV(m_nVScrollPos);
                m_bBarsDirty = true;
                if (!m_bVBarShown) {
                    // Showing the bar narrows the client area at once: set it now and refit.
                    SyncScrollBars();
                    ::ShowScrollBar(m_hWnd, SB_VERT, TRUE);
                    m_bVBarShown = true;
                    shownChanged = true;
                    // Only the vertical bar refits the columns, because it changes the client
                    // width that free columns share.
                    FitColumns(true);
                    client = GetClientSizeUnits();
                }
            }
        } else {
            if (m_bVBarShown) {
                ::ShowScrollBar(m_hWnd, SB_VERT, FALSE);
                m_bVBarShown = false;
                shownChanged = true;
                FitColumns(true);
                client = GetClientSizeUnits();
            }
            m_nVScrollMax = 0;
            m_nVScrollPos = 0;
        }

        if (m_nTotalColumnWidth > client.cx) {
            // Rounded up, so that the right end of the last column can always be reached.
            const int maximum = std::max(1, (m_nTotalColumnWidth - static_cast<int>(client.cx) + kStep - 1) / kStep);
            if (maximum != m_nHScrollMax || !m_bHBarShown) {
                m_nHScrollMax = maximum;
                m_nHScrollPos = ClampH(m_nHScrollPos);
                m_bBarsDirty = true;
                if (!m_bHBarShown) {
                    SyncScrollBars();
                    ::ShowScrollBar(m_hWnd, SB_HORZ, TRUE);
                    m_bHBarShown = true;
                    shownChanged = true;
                }
            }
        } else {
            m_nHScrollMax = 0;
            m_nHScrollPos = 0;
            if (m_bHBarShown) {
                ::ShowScrollBar(m_hWnd, SB_HORZ, FALSE);
                m_bHBarShown = false;
                shownChanged = true;
            }
        }
        // A pass that changed neither bar ends the loop.
        if (vBefore == m_bVBarShown && hBefore == m_bHBarShown) break;
    }
    m_bInLayout = false;
    // RDW_FRAME because the scroll bars live in the non-client frame.
    if (shownChanged) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    if (m_bBarsDirty) ScheduleUpdate();
}

// A vertical range of 0 to max + 1 with a page of 2 makes the highest reachable position max; the
// horizontal range 0 to max with a page of 1 does the same. A bar whose maximum is 0 is left
// unchanged.
void CResultList::SyncScrollBars() {
    if (!m_bBarsDirty || !m_hWnd) return;
    m_bBarsDirty = false;
    SCROLLINFO vertical{sizeof vertical, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, m_nVScrollMax + 1, 2,
                        m_nVScrollPos, 0};
    if (m_nVScrollMax > 0) ::SetScrollInfo(m_hWnd, SB_VERT, &vertical, m_bVBarShown);
    SCROLLINFO horizontal{sizeof horizontal, SIF_RANGE | SIF_PAGE | SIF_POS, 0, m_nHScrollMax, 1, m_nHScrollPos, 0};
    if (m_nHScrollMax > 0) ::SetScrollInfo(m_hWnd, SB_HORZ, &horizontal, m_bHBarShown);
}

// Repeated calls post only one WM_RESULTLIST_UPDATE until it is handled; if posting fails, the
// scroll bars and repaint are done at once.
void CResultList::ScheduleUpdate() {
    ForgetAccessibleRows();
    if (!m_hWnd || m_bUpdatePosted) return;
    m_bUpdatePosted = ::PostMessageW(m_hWnd, WM_RESULTLIST_UPDATE, 0, 0) != FALSE;
    if (!m_bUpdatePosted) {
        SyncScrollBars();
        Redraw();
    }
}

void CResultList::Redraw() {
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CResultList::OnParentRedraw() {
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::InvalidateRect(parent, nullptr, FALSE);
}

void CResultList::ScrollV(int pos) { ScrollTo(SB_VERT, ClampV(pos)); }
void CResultList::ScrollH(int pos) { ScrollTo(SB_HORZ, ClampH(pos)); }

// Callers clamp pos first; an unchanged position does nothing.
void CResultList::ScrollTo(int bar, int pos) {
    int& current = bar == SB_VERT ? m_nVScrollPos : m_nHScrollPos;
    if (pos == current) return;
    current = pos;
    // This touches only ranges still marked dirty by Layout; the thumb positions wait for
    // ApplyThumbs after the next paint.
    SyncScrollBars();
    // The scroll bars take the new position when the rows are painted: a burst of wheel or key
    // steps then costs one scroll bar redraw, not one per step (each redraw is slow under Wine).
    m_bThumbsStale = true;
    Redraw();
}

// Called after WM_PAINT ends its paint, so thumb updates from many scroll steps merge into one.
void CResultList::ApplyThumbs() {
    if (!m_bThumbsStale || !m_hWnd) return;
    m_bThumbsStale = false;
    if (m_bVBarShown) ::SetScrollPos(m_hWnd, SB_VERT, m_nVScrollPos, TRUE);
    if (m_bHBarShown) ::SetScrollPos(m_hWnd, SB_HORZ, m_nHScrollPos, TRUE);
}

// A page is the client height less 5, in steps: 480 units at a step of 20 gives 23; a client
// shorter than kStep + 5 gives a page of 0.
void CResultList::OnVScroll(int code, int trackPos) {
    const int page = (static_cast<int>(GetClientSizeUnits().cy) - 5) / kStep;
    switch (code) {
        case SB_LINEUP: ScrollV(m_nVScrollPos - 1); break;
        case SB_LINEDOWN: ScrollV(m_nVScrollPos + 1); break;
        case SB_PAGEUP: ScrollV(m_nVScrollPos - page); break;
        case SB_PAGEDOWN: ScrollV(m_nVScrollPos + page); break;
        case SB_THUMBPOSITION:
        // trackPos comes from SIF_TRACKPOS, the thumb's live position during a drag.
        case SB_THUMBTRACK: ScrollV(trackPos); break;
        default: break;
    }
}

// A page moves only one step, like a line.
void CResultList::OnHScroll(int code, int trackPos) {
    switch (code) {
        case SB_LINELEFT:
        case SB_PAGELEFT: ScrollH(m_nHScrollPos - 1); break;
        case SB_LINERIGHT:
        case SB_PAGERIGHT: ScrollH(m_nHScrollPos + 1); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: ScrollH(trackPos); break;
        default: break;
    }
}

// Lists every sub-header and item row of the non-empty groups in display order, with unscrolled
// tops. revealTop is the group top for a group's first sub-header, so revealing that row also
// shows the band.
std::vector<CResultList::RowRef> CResultList::VisibleRows() const {
    std::vector<RowRef> rows;
    rows.reserve(m_arrAllItems.size() + m_arrGroups.size() * (m_arrSubHeaderNames.size() + 1));
    int top = 0;
    for (CRLIGroup* group : m_arrGroups) {
        if (group->GetItemCount() == 0) continue;
        int rootTop = top + kGroupBand;
        for (CRLIRoot* root : group->m_arrSubHeaders) {
            if (root->GetItemCount() == 0) continue;
            rows.push_back({root, rootTop, rootTop == top + kGroupBand ? top : rootTop});
            for (int i = 0; i < root->GetItemCount(); ++i) {
                const int rowTop = rootTop + kRow + kRow * i;
                rows.push_back({root->m_arrItems[i], rowTop, rowTop});
            }
            rootTop += root->GetHeight() + 1;
        }
        top += group->GetHeight() + 1;
    }
    return rows;
}

// Scrolls as little as needed. Above the view, the target top snaps down to a step; below, the
// scroll rounds up. With top 530, height 20, a view of 0 to 480 and a step of 20, the new position
// is 89 / 20 = 4, showing 80 to 560.
void CResultList::EnsureVisible(int top, int height) {
    const int viewTop = m_nVScrollPos * kStep;
    const int viewHeight = static_cast<int>(GetClientSizeUnits().cy);
    if (top < viewTop)
        ScrollV(top / kStep);
    else if (top + height > viewTop + viewHeight)
        ScrollV((top + height - viewHeight + kStep - 1) / kStep);
}

// A null row clears the focus without a redraw or announcement; a row not found in the list is
// focused without scrolling.
void CResultList::SetFocusRow(CRLIBase* row) {
    m_pFocusRow = row;
    if (!row) return;
    for (const RowRef& ref : VisibleRows()) {
        if (ref.row == row) {
            // The height runs from revealTop to the row's bottom, so for a first sub-header the
            // band and the header row must both fit.
            EnsureVisible(ref.revealTop, ref.top + kRow - ref.revealTop);
            break;
        }
    }
    Redraw();
    AnnounceFocusRow();
}

void CResultList::MoveFocusRow(int delta) {
    const auto rows = VisibleRows();
    if (rows.empty()) {
        m_pFocusRow = nullptr;
        return;
    }
    int index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].row == m_pFocusRow) index = static_cast<int>(i);
    // Without a focus row the first key press lands on the first row.
    int target = index < 0 ? 0 : index + delta;
    // Keeps moves past either end on the first or last row, so a page move near the end stops at
    // the last row.
    target = std::clamp(target, 0, static_cast<int>(rows.size()) - 1);
    m_pFocusRow = rows[target].row;
    EnsureVisible(rows[target].revealTop, rows[target].top + kRow - rows[target].revealTop);
    Redraw();
    AnnounceFocusRow();
}

void CResultList::MoveFocusToEnd(bool last) {
    const auto rows = VisibleRows();
    if (rows.empty()) return;
    const RowRef& ref = last ? rows.back() : rows.front();
    m_pFocusRow = ref.row;
    EnsureVisible(ref.revealTop, ref.top + kRow - ref.revealTop);
    Redraw();
    AnnounceFocusRow();
}

// Acts only on a focus row with a check box. An item flips; a sub-header goes from none to all, or
// from any other state to none. Then the group's total is recounted, the list and parent repaint,
// and the new state is announced.
bool CResultList::ToggleFocusRow() {
    if (!m_pFocusRow || !m_pFocusRow->m_bShowCheckBox) return false;
    if (auto* item = dynamic_cast<CRLItem*>(m_pFocusRow)) {
        if (!item->m_pRoot) return false;
        item->m_pRoot->ToggleItem(item);
        if (item->m_pRoot->m_pGroup) item->m_pRoot->m_pGroup->RecountChecked();
    } else if (auto* root = dynamic_cast<CRLIRoot*>(m_pFocusRow)) {
        root->SetAllChecked(root->m_nCheckState == kCheckNone ? kCheckAll : kCheckNone);
        if (root->m_pGroup) root->m_pGroup->RecountChecked();
    } else {
        return false;
    }
    Redraw();
    OnParentRedraw();
    AnnounceCheckState(m_pFocusRow);
    return true;
}

// Takes layout units. left includes the horizontal scroll, and right spans the whole content
// width. HitTestItem runs first because it changes nothing, so the row under the point is known
// before HitTest toggles any check boxes.
int CResultList::ClickAt(int x, int y) {
    const SIZE client = GetClientSizeUnits();
    const int left = -m_nHScrollPos * kStep;
    const int right = static_cast<int>(client.cx) + m_nHScrollMax * kStep + left;
    int top = -m_nVScrollPos * kStep;
    for (CRLIGroup* group : m_arrGroups) {
        if (group->GetItemCount() == 0) continue;
        const int height = group->GetHeight();
        if (y >= top && y < top + height) {
            CRLItem* item = nullptr;
            group->HitTestItem(left, top, right, top + height, x, y, item);
            const int result = group->HitTest(left, top, right, top + height, x, y);
            // The focus moves only when the click falls in a row's first column.
            if (item && item != m_pFocusRow) {
                m_pFocusRow = item;
                AnnounceFocusRow();
            }
            // kHitRelayout can only come from a hook, and it makes the list lay out again.
            if (result == kHitRelayout) {
                Layout();
                Redraw();
            } else if (result == kHitChecked || result == kHitRow) {
                Redraw();
                OnParentRedraw();
            }
            return result;
        }
        top += height + 1;
    }
    return kHitNone;
}

// Changes nothing; returns kHitOutside when y falls in no group, for example in the gap between
// groups or below the last one.
int CResultList::HitTestItemAt(int x, int y, CRLItem*& item) {
    item = nullptr;
    const SIZE client = GetClientSizeUnits();
    const int left = -m_nHScrollPos * kStep;
    const int right = static_cast<int>(client.cx) + m_nHScrollMax * kStep + left;
    int top = -m_nVScrollPos * kStep;
    for (CRLIGroup* group : m_arrGroups) {
        if (group->GetItemCount() == 0) continue;
        const int height = group->GetHeight();
        if (y >= top && y < top + height) return group->HitTestItem(left, top, right, top + height, x, y, item);
        top += height + 1;
    }
    return kHitOutside;
}

// floor keeps points left of or above the origin negative: x = -1 at scale 1.5 gives -1 rather
// than 0.
void CResultList::PointToUnits(LPARAM lParam, int& x, int& y) const {
    x = static_cast<int>(std::floor(GET_X_LPARAM(lParam) / m_dScale));
    y = static_cast<int>(std::floor(GET_Y_LPARAM(lParam) / m_dScale));
}

bool CResultList::OnKeyDown(UINT key) {
    // At least one row per page, even in a very short client area.
    const int page = std::max(1, (static_cast<int>(GetClientSizeUnits().cy) - 5) / kStep);
    switch (key) {
        case VK_UP: MoveFocusRow(-1); return true;
        case VK_DOWN: MoveFocusRow(1); return true;
        case VK_PRIOR: MoveFocusRow(-page); return true;
        case VK_NEXT: MoveFocusRow(page); return true;
        case VK_HOME: MoveFocusToEnd(false); return true;
        case VK_END: MoveFocusToEnd(true); return true;
        // The key counts as handled even when the focus row has no check box to toggle.
        case VK_SPACE: ToggleFocusRow(); return true;
        case VK_RETURN:
            if (m_pFocusRow) m_pFocusRow->Activate();
            return true;
        default: return false;
    }
}

// Paints the whole client area through an off-screen bitmap that is copied to target in one
// BitBlt; a zero-sized client paints nothing.
void CResultList::PaintTo(HDC target) {
    RECT client{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return;

    // One 32-bit bitmap that GDI (text, fills) and GDI+ (images, check boxes) both draw on; it
    // is kept from paint to paint while the size stays.
    if (!m_paintBitmap || m_paintSize.cx != width || m_paintSize.cy != height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so its rows match the client's y direction.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // If CreateDIBSection fails, the bitmap stays null, the paint returns below, and the next
        // paint tries again.
        m_pPaintBits = nullptr;
        m_paintBitmap.reset(::CreateDIBSection(target, &info, DIB_RGB_COLORS, &m_pPaintBits, nullptr, 0));
        m_paintSize = SIZE{width, height};
    }
    void* bits = m_pPaintBits;
    const fw::CCompatibleDC memoryDC(target);
    const HDC memory = memoryDC.get();
    if (!m_paintBitmap || !memory || !bits) return;
    const fw::CSelectObject selectBitmap(memory, m_paintBitmap.get());
    // White under everything, since WM_ERASEBKGND is skipped.
    FillSolid(memory, 0, 0, width, height, RGB(0xFF, 0xFF, 0xFF));
    {
        // The stride width * 4 matches 32-bit rows, which never need padding.
        Gdiplus::Bitmap surface(width, height, width * 4, PixelFormat32bppRGB, static_cast<BYTE*>(bits));
        Gdiplus::Graphics graphics(&surface);
        // GDI+ here and the GDI world transform below use the same scale, so every drawing hook
        // works in layout units.
        graphics.ScaleTransform(static_cast<float>(m_dScale), static_cast<float>(m_dScale));
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        // The rows draw through their DC-based hooks and find the surface here; the binding ends
        // with the surface.
        const CPaintGraphicsBinding binding(*this, graphics);

        // SetWorldTransform works only in GM_ADVANCED; the old mode is restored afterwards.
        const int oldMode = ::SetGraphicsMode(memory, GM_ADVANCED);
        const XFORM scale{static_cast<FLOAT>(m_dScale), 0, 0, static_cast<FLOAT>(m_dScale), 0, 0};
        ::SetWorldTransform(memory, &scale);
        const fw::CSelectObject selectFont(memory, m_hListFont ? m_hListFont : ::GetStockObject(DEFAULT_GUI_FONT));

        const SIZE units = GetClientSizeUnits();
        // area covers the whole scrollable content, shifted by the scroll positions, so it starts
        // above or left of 0 once the list is scrolled.
        RECT area{0, 0, static_cast<LONG>(units.cx) + m_nHScrollMax * kStep,
                  static_cast<LONG>(units.cy) + m_nVScrollMax * kStep};
        ::OffsetRect(&area, -m_nHScrollPos * kStep, -m_nVScrollPos * kStep);
        // Rounded up so that a partly shown last row is still drawn: 601 pixels at 1.25 gives 481.
        const int bottom = static_cast<int>(std::ceil(height / m_dScale));
        // A list whose rows have all been removed keeps its groups, and is as empty as one without.
        const bool anyRows = std::any_of(m_arrGroups.begin(), m_arrGroups.end(),
                                         [](const CRLIGroup* group) { return group->GetItemCount() > 0; });
        if (!anyRows) {
            ::GdiFlush();
            // The theme's font is sized for the screen already: drawn without the layout scale.
            graphics.ResetTransform();
            // The box starts 50 units below the top and is given in pixels, since the transform
            // has been reset.
            const Gdiplus::RectF box(static_cast<float>(area.left * m_dScale), static_cast<float>((area.top + 50) * m_dScale),
                                     static_cast<float>((area.right - area.left) * m_dScale),
                                     static_cast<float>((area.bottom - area.top - 50) * m_dScale));
            DrawTextInRect(&graphics, box, kEmptyText, Theme().m_pFontNormal.get(), Theme().m_pListTextBrush.get(), 1, 0);
            FlushGdiplus(&graphics);
            // Restores the layout scale that the reset removed.
            graphics.ScaleTransform(static_cast<float>(m_dScale), static_cast<float>(m_dScale));
        } else {
            int top = area.top;
            for (CRLIGroup* group : m_arrGroups) {
                if (group->GetItemCount() == 0) continue;
                const int groupHeight = group->GetHeight();
                // Groups wholly above the view are skipped, and the walk stops once a group starts
                // past the bottom.
                if (top + groupHeight >= 0) {
                    RECT groupRect{area.left, top, area.right, top + groupHeight};
                    group->Draw(memory, groupRect, bottom);
                }
                top += groupHeight + 1;
                if (top > bottom) break;
            }
        }
        ::ModifyWorldTransform(memory, nullptr, MWT_IDENTITY);
        ::SetGraphicsMode(memory, oldMode);
    }
    ::GdiFlush();
    ::BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
}

// Routes painting, posted updates, fonts, mouse, scroll bars, keys, focus and accessibility
// requests to the members above; everything else goes to CWindow.
LRESULT CResultList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            {
                const fw::CPaintDC dc(m_hWnd);
                // The paint DC ends the paint before ApplyThumbs, so the scroll bars redraw after
                // the rows.
                if (dc.get()) PaintTo(dc.get());
            }
            ApplyThumbs();
            return 0;
        }
        case WM_PRINTCLIENT:
            PaintTo(reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_RESULTLIST_UPDATE:
            // Cleared first, so that the next ScheduleUpdate can post again.
            m_bUpdatePosted = false;
            SyncScrollBars();
            Redraw();
            return 0;
        case WM_SETFONT:
            BuildFonts(reinterpret_cast<HFONT>(wParam));
            // The low word of lParam is WM_SETFONT's redraw flag.
            if (LOWORD(lParam)) Redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(m_hListFont);
        case WM_LBUTTONDOWN: {
            ::SetFocus(m_hWnd);
            int x = 0, y = 0;
            PointToUnits(lParam, x, y);
            ClickAt(x, y);
            return 0;
        }
        case WM_VSCROLL: {
            SCROLLINFO info{sizeof info, SIF_TRACKPOS};
            ::GetScrollInfo(m_hWnd, SB_VERT, &info);
            OnVScroll(LOWORD(wParam), info.nTrackPos);
            return 0;
        }
        case WM_HSCROLL: {
            SCROLLINFO info{sizeof info, SIF_TRACKPOS};
            ::GetScrollInfo(m_hWnd, SB_HORZ, &info);
            OnHScroll(LOWORD(wParam), info.nTrackPos);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            // At least one step even for wheel deltas below WHEEL_DELTA: 60 scrolls one step up,
            // -240 scrolls two steps down.
            const int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
            ScrollV(delta < 0 ? m_nVScrollPos + notches : m_nVScrollPos - notches);
            return 0;
        }
        case WM_SIZE: Refit(); return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            m_bHasFocus = message == WM_SETFOCUS;
            Redraw();
            if (m_bHasFocus) AnnounceFocusRow();
            return 0;
        case WM_GETOBJECT:
            // A non-zero answer means the request was handled; otherwise the default procedure
            // answers.
            if (const LRESULT answer = uikit::AnswerResultListObject(*this, wParam, lParam, m_pAccessible))
                return answer;
            break;
        case WM_NCDESTROY:
            // Clients may hold the object longer than the window lives.
            uikit::DisconnectResultListObject(m_pAccessible);
            break;
        case WM_GETDLGCODE: {
            // Enter and Space key-downs are also claimed, so they reach WM_KEYDOWN here instead of
            // being used by the dialog.
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            const MSG* msg = reinterpret_cast<const MSG*>(lParam);
            if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_SPACE))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_KEYDOWN:
            if (OnKeyDown(static_cast<UINT>(wParam))) return 0;
            break;
        default: break;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}

// ---- Screen readers ----

const std::vector<CResultList::AccessibleRow>& CResultList::AccessibleRows() const {
    // Rebuilt only after ForgetAccessibleRows marks it stale. Unlike VisibleRows it includes each
    // group's band, and a row's child id is its index plus 1.
    if (!m_bAccessibleRowsStale) return m_accessibleRows;
    m_accessibleRows.clear();
    int top = 0;
    for (const CRLIGroup* group : m_arrGroups) {
        if (group->GetItemCount() == 0) continue;
        m_accessibleRows.push_back({group, AccessibleKind::Group, top, kGroupBand});
        int rootTop = top + kGroupBand;
        for (const CRLIRoot* root : group->m_arrSubHeaders) {
            if (root->GetItemCount() == 0) continue;
            m_accessibleRows.push_back({root, AccessibleKind::SubHeader, rootTop, kRow});
            for (int i = 0; i < root->GetItemCount(); ++i)
                m_accessibleRows.push_back({root->m_arrItems[i], AccessibleKind::Item, rootTop + kRow + kRow * i, kRow});
            rootTop += root->GetHeight() + 1;
        }
        top += group->GetHeight() + 1;
    }
    m_bAccessibleRowsStale = false;
    return m_accessibleRows;
}

// Groups are read-only; other rows are focusable and selectable and report their check state. Any
// row outside the scrolled view is off-screen: at position 3 with a step of 20 and a 480-unit
// view, rows outside 60 to 540 qualify.
long CResultList::AccessibleRowState(const AccessibleRow& row) const {
    long state = 0;
    if (row.kind == AccessibleKind::Group) {
        state = STATE_SYSTEM_READONLY;
    } else {
        state = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
        if (row.row->m_bShowCheckBox) {
            if (row.row->m_nCheckState == kCheckAll) state |= STATE_SYSTEM_CHECKED;
            else if (row.row->m_nCheckState == kCheckSome) state |= STATE_SYSTEM_MIXED;
        }
        if (row.row == m_pFocusRow) {
            state |= STATE_SYSTEM_SELECTED;
            if (m_bHasFocus) state |= STATE_SYSTEM_FOCUSED;
        }
    }
    const int viewTop = m_nVScrollPos * kStep;
    if (row.top + row.height <= viewTop || row.top >= viewTop + static_cast<int>(GetClientSizeUnits().cy))
        state |= STATE_SYSTEM_OFFSCREEN;
    return state;
}

long CResultList::AccessibleFocusChild() const {
    // CHILDID_SELF stands for the control itself when no row holds the focus or the focus row is
    // not listed.
    if (!m_pFocusRow) return CHILDID_SELF;
    const auto& rows = AccessibleRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].row == m_pFocusRow) return static_cast<long>(i + 1);
    return CHILDID_SELF;
}

std::wstring CResultList::AccessibleDefaultAction(const AccessibleRow& row) const {
    if (row.kind == AccessibleKind::Group) return {};
    // A check box row offers the action that flips it, so a mixed row offers "Check".
    if (row.row->m_bShowCheckBox) return row.row->m_nCheckState == kCheckAll ? L"Uncheck" : L"Check";
    return row.row->ActivationName();
}

// A check box row also takes the focus so that ToggleFocusRow acts on it; other rows run their
// activation only when they name one.
bool CResultList::DoAccessibleDefaultAction(const AccessibleRow& row) {
    if (row.kind == AccessibleKind::Group) return false;
    auto* target = const_cast<CRLIBase*>(row.row);
    if (target->m_bShowCheckBox) {
        m_pFocusRow = target;
        return ToggleFocusRow();
    }
    return !target->ActivationName().empty() && target->Activate();
}

RECT CResultList::AccessibleRowScreenRect(const AccessibleRow& row) const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // From unscrolled units to client pixels: top 100 at position 2, with a step of 20 and scale
    // 1.5, gives (100 - 40) * 1.5 = 90.
    const int top = static_cast<int>((row.top - m_nVScrollPos * kStep) * m_dScale);
    RECT rect{0, top, client.right, top + static_cast<int>(row.height * m_dScale)};
    // Only the part inside the client area can be seen.
    ::IntersectRect(&rect, &rect, &client);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void CResultList::AnnounceFocusRow() {
    // Nothing is announced while the list lacks the keyboard focus.
    if (m_bHasFocus) uikit::AnnounceResultListFocus(*this, static_cast<int>(AccessibleFocusChild()));
}

void CResultList::AnnounceCheckState(const CRLIBase* row) {
    // Announces the row's state under its child id, its index plus 1.
    const auto& rows = AccessibleRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].row == row) uikit::AnnounceResultListState(*this, static_cast<int>(i + 1));
}
