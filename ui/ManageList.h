#pragma once
// The Manage page's list: one group per file category, one sub-header per extension and one row
// per action, showing the action's program (its shell icon at 30 x 30 and its display name) and
// a "Change" link.
#include <map>
#include <string>

#include "uikit/ResultList.h"
#include "uikit/SkinImage.h"
#include "win/AppMessages.h"
#include "win/UniqueHandle.h"

class IPageHost;
class IFileExtension;

// One action of one extension. The row keeps the action's name, not the action record: the page
// re-reads an extension before and after a change, which replaces its action records.
class CManageListItem : public CRLItem {
public:
    CManageListItem(IFileExtension* extension, std::wstring verbName, std::wstring caption, std::wstring programName,
                    HICON programIcon, const std::wstring& changeText);

    bool DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) override;
    int HitTestHook(int left, int top, int right, int bottom, int x, int y) override;
    bool Activate() override;
    // The link that changes the program ("Change...").
    std::wstring ActivationName() const override { return m_arrColumns.size() > 1 ? m_arrColumns[1] : std::wstring(); }

    IFileExtension* Extension() const { return static_cast<IFileExtension*>(m_pData); }
    const std::wstring& VerbName() const { return m_strVerb; }
    const std::wstring& ProgramName() const { return m_arrColumns[0]; }
    HICON ProgramIcon() const { return m_hProgramIcon; }
    // The program shown after a change.
    void SetProgram(std::wstring name, HICON icon);

private:
    std::wstring m_strVerb;
    HICON m_hProgramIcon;  // the program cache's; never destroyed here
};

class CManageList : public CResultList {
public:
    // A row's "Change" link clicked (or Enter pressed on it) posts WM_MANAGELIST_CHANGE_CLICKED to
    // the parent; the list keeps which one in PendingChange until the page takes it.
    // Column 2 holds the link.
    static constexpr int kLinkColumn = 2;

    CManageList();
    bool CreateList(HWND parent) override;

    void SetHost(IPageHost* host) { m_pHost = host; }
    // Sub-header name -> category of the first listed extension of that name.
    void SetSubHeaderCategories(std::map<std::wstring, std::wstring> categories) {
        m_mapSubHeaderCategory = std::move(categories);
    }
    const CSkinImage* GetSubHeaderImage(const std::wstring& name) override;
    const CSkinImage* OkImage() const { return m_okImage ? &m_okImage : nullptr; }
    HFONT LinkFont() const { return static_cast<HFONT>(m_fontLink.get()); }

    // Set while the Change Association dialog is open: reloads wait meanwhile.
    bool m_bBusy = false;

    // A click on a row's link: remembered by extension and action name, then the parent is told.
    void RequestChange(const CManageListItem& item);
    bool TakePendingChange(std::wstring& extension, std::wstring& verb);

    // Finds the row of an extension's action (names compared without regard to case).
    CManageListItem* FindRow(const std::wstring& extension, const std::wstring& verb) const;

private:
    IPageHost* m_pHost = nullptr;
    CSkinImage m_okImage;
    win::UniqueGdiObject m_fontLink;
    std::map<std::wstring, std::wstring> m_mapSubHeaderCategory;
    bool m_bChangePending = false;
    std::wstring m_strPendingExtension;
    std::wstring m_strPendingVerb;
};
