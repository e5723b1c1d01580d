#pragma once
// Repair results: what was fixed, what still needs a program, Find Software.
#include <memory>
#include <string>
#include <vector>

#include "engine/ExtScanner.h"
#include "ui/Page.h"
#include "ui/res/FixPages_rc.h"
#include "uikit/GdiPlusInc.h"
#include "uikit/GlassButton.h"
#include "uikit/ImageButton.h"
#include "uikit/ResultList.h"
#include "uikit/SkinImage.h"
#include "win/AppMessages.h"

class CExtPage;

// The list of the repair results page: checkable groups (searched, not repaired, application
// needed, fixed), rows under the sub-header of their category. The not-repaired group is there
// only when a repair was not made or the registry refused some of its writes.
class CFixList : public CResultList {
public:
    explicit CFixList(IPageHost* host) : m_pHost(host) {}

    // Loads the row and group images; false when a row image is missing.
    bool LoadImages();
    // Empties the list and fills it from the results, in the engine's order. With an outcome,
    // the records the repair did not change are listed as not repaired.
    void FillFrom(const ExtensionList& results, const KVRepairOutcome* outcome = nullptr);
    const CSkinImage* GetSubHeaderImage(const std::wstring& name) override;

    int FixedCount() const;
    int NeededCount() const;
    int SearchedCount() const;
    int NotRepairedCount() const;
    CRLIGroup* SearchedGroup() const { return m_pSearched; }
    CRLIGroup* NeededGroup() const { return m_pNeeded; }
    CRLIGroup* FixedGroup() const { return m_pFixed; }
    CRLIGroup* NotRepairedGroup() const { return m_pNotRepaired; }

    // A click on column 1 posts WM_FIXLIST_COLUMN_CLICK to the parent: wParam 1 for a fixed row, 2
    // for a row not repaired, 0 otherwise.

private:
    void CreateGroups(bool withNotRepaired);

    IPageHost* m_pHost;
    CSkinImage m_okImage, m_unknownImage;
    CSkinImage m_searchImage, m_noAppImage, m_fixedImage, m_errorImage;
    CRLIGroup* m_pSearched = nullptr;
    CRLIGroup* m_pNeeded = nullptr;
    CRLIGroup* m_pFixed = nullptr;
    CRLIGroup* m_pNotRepaired = nullptr;
};

class CFixResultsPage : public CKVPage {
public:
    CFixResultsPage() : CKVPage(IDD_FIX_RESULTS) {}
    // Fills the page from a repair's results, or a single healthy extension's scan (null: the scan
    // failed). The outcome, when given, says what the repair could not do; the page then says so
    // and offers Try Again.
    void Fill(ExtensionList* results, const KVRepairOutcome* outcome = nullptr);

    // Finds the details page among the frame's pages; set explicitly by a host that knows it.
    void SetExtensionPage(CExtPage* page) { m_pExtPage = page; }

    CFixList* List() const { return m_pList.get(); }
    // The heading the page paints above the list.
    std::wstring HeadingText() const;
    bool IsSingleHealthy() const { return m_bSingleHealthy != 0; }
    bool IsNotMade() const { return m_bNotMade != 0; }

    static constexpr UINT_PTR kDoneTimer = 1;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    void FindSoftware();
    void Done();
    void TryAgain();
    CExtPage* ExtensionPage();

    std::unique_ptr<CFixList> m_pList;
    CGlassButton m_done;
    CGlassButton m_tryAgain;
    CImageButton m_findSoftware{L".\\Images\\download.png", L".\\Images\\downloadover.png"};
    CSkinImage m_buttonImage;
    std::unique_ptr<Gdiplus::Font> m_pHeadingFont;
    int m_bSingleHealthy = 0;
    // The repair was not made: where its undo file was to go and why it could not.
    int m_bNotMade = 0;
    std::wstring m_strNotMadeFolder;
    std::wstring m_strNotMadeReason;
    CExtPage* m_pExtPage = nullptr;
};
