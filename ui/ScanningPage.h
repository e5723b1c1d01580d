#pragma once
// Scanning page: what the running scan examines, how many, for how long, and Cancel.
#include <deque>
#include <string>

#include "assoc/FileExtension.h"
#include "framework/Window.h"
#include "ui/Page.h"
#include "ui/res/ScanPages_rc.h"
#include "uikit/Animation.h"
#include "uikit/GlassButton.h"
#include "uikit/SkinImage.h"
#include "win/UniqueHandle.h"

constexpr UINT_PTR kElapsedTimer = 124;

// The list of examined extensions: rows of 30 pixels, newest at the bottom, no scroll bar.
class CScanOutput : public fw::CWindow {
public:
    bool Create(HWND parent, const RECT& rect);
    void AddEntry(const std::wstring& text);
    void Clear();
    size_t EntryCount() const { return m_entries.size(); }
    const std::wstring& NewestEntry() const;

    // Entries kept: more than any screen shows.
    static constexpr size_t kMaxEntries = 256;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC target);

    std::deque<std::wstring> m_entries;
    CSkinImage m_imgEntry;
    win::UniqueGdiObject m_font;
};

class CScanningPage : public CKVPage {
public:
    CScanningPage() : CKVPage(IDD_SCANNING) {}

    // Before the page shows a new scan: empty list, counter 0.
    void Reset();
    // A scan starts: clock on, Cancel enabled.
    void Begin();
    // The newest extension examined and how many the scan has examined so far.
    void Progress(IFileExtension* extension, long examined);
    // The scan reported completion: the clock stops, its time is stored as "SCANTIME".
    void End(long examined);

    long ScannedCount() const { return m_nScanned; }
    CScanOutput& Output() { return m_output; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnCancel() override { CancelRunningScan(); }

private:
    void Layout() override;
    void UpdateElapsed();
    void CancelRunningScan();

    CAnimation m_animation;
    CScanOutput m_output;
    CGlassButton m_btnCancel;
    ULONGLONG m_nStartTick = 0;
    long m_nScanned = 0;
    bool m_bLaidOut = false;
};
