#pragma once
// Ignore: the extensions left out of scans, grouped by category, to bring back.
#include <memory>
#include <string>
#include <vector>

#include "store/DBManager.h"
#include "ui/Page.h"
#include "ui/res/ToolPages_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/ResultList.h"
#include "uikit/SkinImage.h"

// One group "Ignored Items" with check boxes; one sub-header per category, with its image.
class CIgnoreList : public CResultList {
public:
    static constexpr const wchar_t* kGroupKey = L"Ignored Items";

    void SetHost(IPageHost* host) { m_pHost = host; }
    const CSkinImage* GetSubHeaderImage(const std::wstring& name) override;

private:
    IPageHost* m_pHost = nullptr;
};

class CIgnorePage : public CKVPage {
public:

    CIgnorePage() : CKVPage(IDD_IGNORE) { MarkReloadNeeded(); }

    void OnPageShown() override;
    // Reads the ignore list again into the list.
    void Reload();
    CIgnoreList& List() { return m_list; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    void Layout() override;
    void UpdateButtons();
    void OnRemove();
    void OnRemoveAll();

    CIgnoreList m_list;
    CGlassButton m_btnRemove;
    CGlassButton m_btnRemoveAll;
    CSkinImage m_groupImage;
    std::vector<std::unique_ptr<CIgnoredItem>> m_items;
};
