#pragma once
// History: what the program changed, newest first, and the way back: "Restore..." lists the
// associations saved before each repair and change and puts the chosen ones back.
#include <string>

#include "ui/Page.h"
#include "ui/res/ToolPages_rc.h"
#include "uikit/GlassButton.h"

struct KVUndoFile;

class CHistoryPage : public CKVPage {
public:

    CHistoryPage() : CKVPage(IDD_HISTORY) {}

    void OnPageShown() override;
    // Empties the list and reads the history again, newest first.
    void Refill();
    // Events listed (0 when the list shows that there are none).
    int GetEventCount() const { return m_nEvents; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Layout() override;
    void OnClearAll();
    void OnRestore();
    void ReportRestore(const KVUndoFile& file, int outcome, const std::wstring& refusedKey);

    CGlassButton m_btnClearAll;
    CGlassButton m_btnRestore;
    int m_nEvents = 0;
};
