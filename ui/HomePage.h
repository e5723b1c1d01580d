#pragma once
// Home page: the start of a scan, of every extension or of the one the user types or drops.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "ui/Page.h"
#include "ui/res/ScanPages_rc.h"
#include "uikit/ImageButton.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeLabel.h"
#include "win/UniqueHandle.h"

class CHomePage : public CKVPage {
public:
    CHomePage();
    // The scan filter a text of the edit gives: blanks trimmed, a dot put in front, then the
    // extension part of the last path element (".txt" from "txt", ".doc" from "report.final.doc");
    // empty text scans everything.
    static std::wstring FilterFromText(const std::wstring& text);
    // Whether a dropped path is taken: only "X:\..." (also in its "\\?\X:\..." form). A UNC or
    // device path is not looked at, since even a look would make this elevated program contact
    // another machine with the user's credentials.
    static bool IsLocalDropPath(const std::wstring& path);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    // Enter in the filter starts the scan, as the button does.
    void OnOK() override { StartScanOfFilter(); }

private:
    void StartScanOfFilter();
    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    void OnDropFiles(HDROP drop);

    CThemeLabel m_lblInstruction;
    CThemeLabel m_lblReady;
    CImageButton m_btnStart;
    CSkinImage m_imgBullets;
    CSkinImage m_imgStart;
    win::UniqueGdiObject m_brEdit;
};
