#pragma once
// The update window: the products of a run with their statuses and progress bars, Stop/Start,
// Options, Close and the close-after-update box, under a caption of its own.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "framework/Dialog.h"
#include "framework/Window.h"
#include "update/TorkUpdateParam.h"
#include "update/UpdateReport.h"

// The list view: erasing its background leaves the progress bars' rectangles alone.
class CBarListView : public fw::CWindow {
public:
    explicit CBarListView(const std::vector<HWND>& bars) : m_bars(bars) {}
    // Excludes every visible bar from `dc`, which draws on the list.
    void ExcludeBars(HDC dc) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    const std::vector<HWND>& m_bars;
};

class CUpdateDlg : public fw::CDialogBase {
public:
    explicit CUpdateDlg(CTorkUpdateParam& param);
    ~CUpdateDlg() override;

    // The callback handed to the library: checks and copies the data on the library's thread and
    // passes it to the window's thread; answers whether the run is to stop.
    static int __cdecl Callback(HWND dialog, int code, void* data);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void StartRun();
    void OnStopStart();
    void OnClose();
    void OnReport(const UpdateReport& report);
    void OnRow(const UpdateReport& report);
    void OnDeleteRow(int row);
    void OnFinished(int flags);
    void OnStopEvent(HANDLE event);
    bool AskReboot();
    void LayoutBars();
    void ApplyBarProgress(size_t index);
    LRESULT OnListCustomDraw(NMLVCUSTOMDRAW* draw);
    void ShowMessage(const std::wstring& text, UINT type);
    std::wstring StopStartText() const;

    // Window chrome.
    void LoadChrome();
    int CaptionHeight() const;
    void Paint();
    void OnLButtonDown(POINT point);
    void OnMouseMove(POINT point);
    void OnLButtonUp(POINT point);
    void OnDestroy();

    CTorkUpdateParam& m_param;
    HWND m_hList = nullptr;
    std::vector<HWND> m_bars;  // one per row, made when first needed, kept until the window ends
    CBarListView m_list;
    std::vector<int> m_barShownProgress;  // what each bar shows now; INT_MIN before it was set
    std::vector<int> m_progress;          // per row
    int m_nLastDownloading = -1;
    int m_nLastInstalling = -1;
    bool m_bProgressFullWidth = true;
    bool m_bClosing = false;
    bool m_bTrackingMouse = false;
    win::UniqueKernelHandle m_hStopEvent;  // our duplicate of the library's
};
