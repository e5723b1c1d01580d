#pragma once
// The grouped, owner-painted result list of every result page: groups (a header band with an
// image, a title and a count line), sub-headers inside every group, and item rows with an
// optional check box, an icon, a caption and further column cells. Sub-header check boxes have
// three states (none, all, some). The list scrolls in steps of 30 pixels both ways and fits its
// columns to its width.
//
// All geometry is kept in 96-DPI units; painting scales it to the screen and mouse points are
// scaled back, so every length of the layout grows with the system DPI.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Window.h"
#include "win/UniqueHandle.h"

namespace Gdiplus {
class Graphics;
}  // namespace Gdiplus
struct IAccessible;
class CSkinImage;

class CResultList;
class CRLIRoot;
class CRLIGroup;

// Check states of rows and sub-headers.
constexpr int kCheckNone = 0;
constexpr int kCheckAll = 1;
constexpr int kCheckSome = 2;  // sub-headers only

// Hit-test results of groups and sub-headers.
constexpr int kHitNone = 0;       // inside, but on no row
constexpr int kHitRelayout = 1;   // the list re-lays out and redraws
constexpr int kHitChecked = 2;    // a check state changed: the list and its parent redraw
constexpr int kHitRow = 3;        // a row was hit: the list and its parent redraw
constexpr int kHitStop = 4;       // an item handled the click itself
constexpr int kHitOutside = -1;

class CRLIBase {
public:
    CRLIBase() = default;
    CRLIBase(const CRLIBase&) = delete;
    CRLIBase& operator=(const CRLIBase&) = delete;
    virtual ~CRLIBase() = default;

    // Returning false skips the default drawing; `height` is then the row height.
    virtual bool PreDraw(HDC dc, const RECT& rect, int bottom, int& height);
    // Draws the row (or the rows below it) and returns the height drawn.
    virtual int Draw(HDC dc, const RECT& rect, int bottom) = 0;
    virtual bool PostDraw(HDC dc, const RECT& rect, int bottom, int& height);
    // -1: not handled; any other value is the hit-test result.
    virtual int HitTestHook(int left, int top, int right, int bottom, int x, int y);
    // Enter on the keyboard focus row: follows the row's link where it has one. False: no link.
    virtual bool Activate() { return false; }
    // What Activate does, as a screen reader names the row's default action; empty: nothing.
    virtual std::wstring ActivationName() const { return {}; }

    int m_bShowCheckBox = 1;
    int m_bHighlight = 0;
    int m_nCheckState = kCheckNone;
    std::wstring m_strCaption;
    CResultList* m_pList = nullptr;
    // Not owned: the page that supplies the images keeps them alive while the list shows them.
    const CSkinImage* m_pLeadImage = nullptr;
    const CSkinImage* m_pIcon = nullptr;
    const CSkinImage* m_pAltIcon = nullptr;
};

// An item row.
class CRLItem : public CRLIBase {
public:
    int Draw(HDC dc, const RECT& rect, int bottom) override;
    // True: the default text of the cell is drawn; a derived item paints the cell and returns false.
    virtual bool DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc);

    std::vector<std::wstring> m_arrColumns;  // the cells after the first column
    void* m_pData = nullptr;                 // the page's value: finds and removes the row
    CRLIRoot* m_pRoot = nullptr;
};

// A sub-header and its item rows.
class CRLIRoot : public CRLIBase {
public:
    ~CRLIRoot() override;
    int Draw(HDC dc, const RECT& rect, int bottom) override;
    virtual int HitTest(int left, int top, int right, int bottom, int x, int y);
    virtual int HitTestItem(int left, int top, int right, int bottom, int x, int y, CRLItem*& item);
    virtual int GetHeight() const;
    virtual void AttachItem(CRLItem* item);
    virtual void CollectChecked(std::vector<void*>& checked) const;
    virtual void SetAllChecked(int state);
    virtual void RecomputeState();
    virtual void DeleteItems();
    virtual int GetItemCount() const;

    // Toggles one row's check box and recomputes the sub-header's state.
    void ToggleItem(CRLItem* item);
    // Detaches a row (not deleted); false when it is not one of this sub-header's.
    bool DetachItem(CRLItem* item);

    std::wstring m_strName;
    std::vector<CRLItem*> m_arrItems;  // owned
    int m_nCheckedCount = 0;
    CRLIGroup* m_pGroup = nullptr;
};

// A group: header band and its sub-headers.
class CRLIGroup : public CRLIBase {
public:
    CRLIGroup(std::wstring key, bool checkable, const CSkinImage* image);
    ~CRLIGroup() override;
    int Draw(HDC dc, const RECT& rect, int bottom) override;
    // Throws std::invalid_argument for an index the group does not have.
    virtual bool AddItem(CRLItem* item, int subHeaderIndex);
    virtual void CollectChecked(std::vector<void*>& checked) const;
    virtual void RecountChecked();
    virtual int GetHeight() const;
    virtual int HitTest(int left, int top, int right, int bottom, int x, int y);
    virtual int HitTestItem(int left, int top, int right, int bottom, int x, int y, CRLItem*& item);
    virtual void DeleteSubHeaders();
    virtual int GetItemCount() const;
    virtual CRLIRoot* AddSubHeader(const std::wstring& name);

    std::wstring m_strKey;
    const CSkinImage* m_pImage = nullptr;  // not owned
    bool m_bCheckable = true;
    std::vector<CRLIRoot*> m_arrSubHeaders;  // owned
    int m_nItemCount = 0;
    int m_nCheckedTotal = 0;
};

class CResultList : public fw::CWindow {
public:
    static constexpr int kControlId = 9870;
    static constexpr int kStep = 30;  // scroll step and row height

    CResultList();
    ~CResultList() override;

    virtual bool CreateList(HWND parent);
    virtual void ResetList();
    // The list owns `item` whatever the result: an item it cannot place is deleted.
    virtual bool InsertItem(CRLItem* item, CRLIGroup* group, int subHeaderIndex);
    virtual bool AddItem(CRLItem* item, const std::wstring& groupKey, int subHeaderIndex);
    virtual void GetCheckedItems(std::vector<void*>& checked) const;
    virtual bool RemoveItem(void* data);
    virtual int GetRowCount() const;
    virtual void Clear(bool redraw);
    virtual void AddColumn(bool fixed, int width);
    virtual void FitColumns(bool skipLayout);
    virtual void Refit();
    virtual void SetColumnWidth(int index, int width);
    virtual int GetColumnWidth(int index) const;
    virtual int GetColumnCount() const;
    virtual int GetScrollPos() const;
    virtual int SetScrollPos(int pos);
    virtual CRLIGroup* GetOrCreateGroup(const std::wstring& key, bool checkable, const CSkinImage* image);
    virtual void AddSubHeader(const std::wstring& name, bool toExistingGroups);
    virtual const CSkinImage* GetSubHeaderImage(const std::wstring& name);

    // A page that fills thousands of rows at once brackets them: the layout and the check states
    // are then worked out once, at the end, instead of after every row.
    void BeginBulkInsert() { m_bBulkInsert = true; }
    void EndBulkInsert();
    // Forgets the sub-header names (groups made afterwards start without sub-headers); for a list
    // whose names change with every fill. Existing groups keep theirs until Clear.
    void ClearSubHeaderNames() { m_arrSubHeaderNames.clear(); }
    const std::vector<std::wstring>& SubHeaderNames() const { return m_arrSubHeaderNames; }

    // Read-only views for pages and tests.
    const std::vector<CRLIGroup*>& Groups() const { return m_arrGroups; }
    int GetVScrollMax() const { return m_nVScrollMax; }
    int GetHScrollMax() const { return m_nHScrollMax; }
    int GetHScrollPos() const { return m_nHScrollPos; }
    int GetTotalColumnWidth() const { return m_nTotalColumnWidth; }
    // Sum over groups with items of their height + 1.
    int GetContentHeight() const;
    // The client size in layout (96-DPI) units.
    SIZE GetClientSizeUnits() const;
    // Multiplier from layout units to screen pixels (1 at 96 DPI).
    double GetScale() const { return m_dScale; }

    // Keyboard focus row: a sub-header row or an item row; null when the list has no rows.
    CRLIBase* GetFocusRow() const { return m_pFocusRow; }
    void SetFocusRow(CRLIBase* row);
    // Moves the focus row by `delta` rows (clamped at the ends) and scrolls it into view.
    void MoveFocusRow(int delta);
    void MoveFocusToEnd(bool last);
    // Space on the focus row: the same check-box toggle as a click in its check-box zone.
    bool ToggleFocusRow();

    // The hit test of a left click at a point in layout units (the mouse handler converts).
    int ClickAt(int x, int y);
    // Same walk without changing anything: the row under a point (layout units), if any.
    int HitTestItemAt(int x, int y, CRLItem*& item);

    // Drawing resources for the row classes.
    HFONT ListFont() const { return m_hListFont; }
    HFONT GroupTitleFont() const { return m_fontGroupTitle.get() ? static_cast<HFONT>(m_fontGroupTitle.get()) : nullptr; }
    HFONT CountFont() const { return m_fontCount.get() ? static_cast<HFONT>(m_fontCount.get()) : nullptr; }
    // A GDI+ surface over `dc` with the list's scale applied; one per paint.
    Gdiplus::Graphics* PaintGraphics() const { return m_pPaintGraphics; }
    // Names the paint surface for the rows' drawing for as long as the surface lives.
    class CPaintGraphicsBinding {
    public:
        CPaintGraphicsBinding(CResultList& list, Gdiplus::Graphics& graphics) : m_list(list) {
            m_list.m_pPaintGraphics = &graphics;
        }
        ~CPaintGraphicsBinding() { m_list.m_pPaintGraphics = nullptr; }
        CPaintGraphicsBinding(const CPaintGraphicsBinding&) = delete;
        CPaintGraphicsBinding& operator=(const CPaintGraphicsBinding&) = delete;

    private:
        CResultList& m_list;
    };
    bool HasFocusRowDrawn(const CRLIBase* row) const { return row == m_pFocusRow && m_bHasFocus; }

    // Draws the whole list into `dc` at the client size (used by WM_PAINT and WM_PRINTCLIENT).
    void PaintTo(HDC dc);

    // What screen readers are told (uikit/ResultListAccessible.h): every row in display order,
    // group bands included, with its top and height in layout units before scrolling.
    enum class AccessibleKind { Group, SubHeader, Item };
    struct AccessibleRow {
        const CRLIBase* row;
        AccessibleKind kind;
        int top;
        int height;
    };
    const std::vector<AccessibleRow>& AccessibleRows() const;
    long AccessibleRowState(const AccessibleRow& row) const;
    // The focus row's child id (position + 1); CHILDID_SELF when there is none.
    long AccessibleFocusChild() const;
    std::wstring AccessibleDefaultAction(const AccessibleRow& row) const;
    bool DoAccessibleDefaultAction(const AccessibleRow& row);
    RECT AccessibleRowScreenRect(const AccessibleRow& row) const;
    // The list's own name for screen readers; the page names what the list shows.
    void SetAccessibleName(std::wstring name) { m_strAccessibleName = std::move(name); }
    const std::wstring& AccessibleName() const { return m_strAccessibleName; }
    bool HasKeyboardFocus() const { return m_bHasFocus; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout();
    virtual void OnParentRedraw();

private:
    struct Column {
        bool fixed = false;
        int width = 0;
    };
    void BuildFonts(HFONT baseFont);
    void Redraw();
    int ClampV(int pos) const { return pos < 0 ? 0 : (pos > m_nVScrollMax ? m_nVScrollMax : pos); }
    int ClampH(int pos) const { return pos < 0 ? 0 : (pos > m_nHScrollMax ? m_nHScrollMax : pos); }
    void ScrollV(int pos);
    void ScrollH(int pos);
    void ScrollTo(int bar, int pos);  // pos already clamped
    void ApplyThumbs();
    void OnVScroll(int code, int trackPos);
    void OnHScroll(int code, int trackPos);
    bool OnKeyDown(UINT key);
    // The focusable rows in display order with their tops (layout units, unscrolled).
    struct RowRef {
        CRLIBase* row;
        int top;
        int revealTop;  // the top to bring into view with it: the group band for a group's first row
    };
    std::vector<RowRef> VisibleRows() const;
    void EnsureVisible(int top, int height);
    void PointToUnits(LPARAM lParam, int& x, int& y) const;
    // Row changes come in bursts (a page fills thousands of rows): the scroll bars' ranges and the
    // repaint are applied once, by a posted message, instead of once per row.
    void ScheduleUpdate();
    void SyncScrollBars();
    bool m_bUpdatePosted = false;
    bool m_bBulkInsert = false;
    bool m_bBarsDirty = false;
    bool m_bThumbsStale = false;  // the scroll bars still show the previous position
    // The paint surface, kept while the size stays.
    win::UniqueGdiObject m_paintBitmap;
    void* m_pPaintBits = nullptr;
    SIZE m_paintSize{0, 0};

    std::vector<CRLIGroup*> m_arrGroups;  // owned
    std::map<std::wstring, CRLIGroup*> m_mapGroups;
    std::vector<std::wstring> m_arrSubHeaderNames;
    std::vector<CRLItem*> m_arrAllItems;  // not owned: every row, in insertion order
    std::vector<Column> m_arrColumns;
    int m_nTotalColumnWidth = 0;
    int m_nVScrollMax = 0;
    int m_nVScrollPos = 0;
    int m_nHScrollMax = 0;
    int m_nHScrollPos = 0;
    bool m_bVBarShown = false;
    bool m_bHBarShown = false;
    bool m_bInLayout = false;
    double m_dScale = 1.0;

    HFONT m_hListFont = nullptr;  // owned through m_fontList
    win::UniqueGdiObject m_fontList;
    win::UniqueGdiObject m_fontGroupTitle;
    win::UniqueGdiObject m_fontCount;
    Gdiplus::Graphics* m_pPaintGraphics = nullptr;

    CRLIBase* m_pFocusRow = nullptr;
    bool m_bHasFocus = false;

    // Screen readers: the object handed out at WM_GETOBJECT, and the rows it reads, worked out
    // again after every change of rows or layout.
    void ForgetAccessibleRows() { m_bAccessibleRowsStale = true; }
    void AnnounceFocusRow();
    void AnnounceCheckState(const CRLIBase* row);
    IAccessible* m_pAccessible = nullptr;
    mutable std::vector<AccessibleRow> m_accessibleRows;
    mutable bool m_bAccessibleRowsStale = true;
    std::wstring m_strAccessibleName = L"Results";
    friend class CRLIRoot;
    friend class CRLIGroup;
};
