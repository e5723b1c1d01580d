#pragma once
// Scan results page: every examined extension in four groups (searched, problems, application
// needed, valid) with a sub-header per category, the problem count as a heading, explanations and
// Ignore links on each row, Fix Now, Cancel and Save report.
#include <memory>
#include <string>

#include "engine/ExtScanner.h"
#include "ui/Page.h"
#include "ui/res/ScanPages_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/ImageButton.h"
#include "uikit/ResultList.h"
#include "uikit/SkinImage.h"

// Texts of a status (the problem flags as one value).
UINT ResultStatusTextId(UINT status);
UINT ResultDescriptionId(UINT status);

class CResultsList;

class CResultsListItem : public CRLItem {
public:
    bool DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) override;
    int HitTestHook(int left, int top, int right, int bottom, int x, int y) override;

    IFileExtension* m_pExtension = nullptr;
    HWND m_hPage = nullptr;  // told of clicks on the links
};

class CResultsList : public CResultList {
public:
    // Loads the row and group images; false when one is missing.
    bool LoadImages();
    // Rebuilds the groups from the results (null: the list stays empty).
    void Fill(const ExtensionList* results, HWND page);
    // Counts over the results still listed.
    void Recount(const ExtensionList& results);

    IPageHost* m_pHost = nullptr;
    int m_nProblems = 0;
    int m_nNoApplication = 0;
    int m_nValid = 0;
    int m_nSearched = 0;

    CSkinImage m_imgX, m_imgOk, m_imgUnknown;
    CSkinImage m_imgGroupSearched, m_imgGroupError, m_imgGroupNoApp, m_imgGroupOk;

protected:
    const CSkinImage* GetSubHeaderImage(const std::wstring& name) override;
};

class CScanResultsPage : public CKVPage {
public:
    CScanResultsPage() : CKVPage(IDD_SCAN_RESULTS), m_btnFix(L".\\Images\\Next.png", L".\\Images\\NextOver.png") {}

    // Shows a scan's results (null: the scan failed, which the user is told).
    void Fill(ExtensionList* results);
    // Stores the problem counts, updates the heading and the tray icon.
    void StoreCounts();
    // Takes an ignored extension's row out (by the record's address; the record may be gone).
    void RemoveExtension(void* extension);

    // The number in the heading: problems plus applications needed.
    int HeadingCount() const { return m_nHeadingCount; }
    const CResultsList& List() const { return m_list; }
    // The heading as the page shows it.
    std::wstring HeadingText() const;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    friend class CResultsListItem;
    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    void OnFixNow();
    void OnLeave();
    void OnRowAction();
    bool IsListed(const IFileExtension* extension) const;

    CResultsList m_list;
    CGlassButton m_btnCancel;
    CGlassButton m_btnSave;
    CImageButton m_btnFix;
    CSkinImage m_imgWarning, m_imgInfo, m_imgFix;
    ExtensionList m_results;  // the records shown; valid until the next scan starts
    int m_nHeadingCount = 0;
    // A click on a row's link, taken up after the list's click handling has returned.
    IFileExtension* m_pPendingRow = nullptr;
    int m_nPendingColumn = 0;
};
