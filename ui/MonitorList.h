#pragma once
// The Monitor page's list: one group, "Detected Changes", one sub-header per changed extension and
// one row per program the extension has had, each with a link that makes it the program again
// ("Revert to this program") or, for the present one, confirms it ("Accept Change").
#include <string>

#include "uikit/ResultList.h"
#include "uikit/SkinImage.h"
#include "win/AppMessages.h"
#include "win/UniqueHandle.h"

class IPageHost;

class CMonitorListItem : public CRLItem {
public:
    // `index`: the entry's place in its extension's change list.
    CMonitorListItem(std::wstring extension, size_t index, const std::wstring& display, const std::wstring& link,
                     void* data);

    bool DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) override;
    int HitTestHook(int left, int top, int right, int bottom, int x, int y) override;
    bool Activate() override;
    std::wstring ActivationName() const override { return LinkText(); }

    const std::wstring& Extension() const { return m_strExtension; }
    size_t Index() const { return m_nIndex; }
    const std::wstring& LinkText() const { return m_arrColumns[0]; }
    // The row's text: the display name, "<No Application Associated>" when there is none, and
    // between single quotes when it begins or ends with a blank.
    static std::wstring RowText(const std::wstring& display);

private:
    std::wstring m_strExtension;
    size_t m_nIndex;
};

class CMonitorList : public CResultList {
public:
    static constexpr int kLinkColumn = 1;

    CMonitorList();
    bool CreateList(HWND parent) override;
    void SetHost(IPageHost* host) { m_pHost = host; }
    const CSkinImage* GetSubHeaderImage(const std::wstring& name) override;
    const CSkinImage* GroupImage() const { return m_groupImage ? &m_groupImage : nullptr; }
    HFONT LinkFont() const { return static_cast<HFONT>(m_fontLink.get()); }

    void RequestApply(const CMonitorListItem& item);
    bool TakePendingApply(std::wstring& extension, size_t& index);
    CMonitorListItem* FindRow(const std::wstring& extension, size_t index) const;

private:
    IPageHost* m_pHost = nullptr;
    CSkinImage m_groupImage;
    win::UniqueGdiObject m_fontLink;
    bool m_bApplyPending = false;
    std::wstring m_strPendingExtension;
    size_t m_nPendingIndex = 0;
};
