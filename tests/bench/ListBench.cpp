// Result list benchmark: inserting 10,000 rows in 30 groups, one full repaint and one scroll step
// (with the repaint it causes), printed beside the same figures for a list of 100 rows, which is
// the baseline: painting that does not depend on the row count costs the same in both.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "uikit/ResultList.h"
#include "uikit/ThemeResources.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class BenchItem : public CRLItem {
public:
    BenchItem(int n) {
        m_strCaption = L".ext" + std::to_wstring(n);
        m_arrColumns = {L"Application " + std::to_wstring(n % 97), L"C:\\Program Files\\Vendor\\program.exe"};
        m_pData = reinterpret_cast<void*>(static_cast<intptr_t>(n + 1));
    }
};

struct Figures {
    double insertMs = 0;
    double repaintMs = 0;
    double scrollMs = 0;
    double burstMs = 0;
};

// Paints the list the way WM_PAINT does, into the window's own device context.
double RepaintOnce(CResultList& list) {
    const auto start = Clock::now();
    ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ::GdiFlush();
    return Ms(Clock::now() - start);
}

Figures Measure(HWND parent, int rows, int groups) {
    Figures figures;
    auto list = std::make_unique<CResultList>();
    list->CreateList(parent);
    ::MoveWindow(list->m_hWnd, 0, 0, 900, 700, TRUE);
    list->AddColumn(false, 0);
    list->AddColumn(true, 200);
    list->AddColumn(true, 300);
    list->AddSubHeader(L"Problems found", false);
    list->AddSubHeader(L"Application needed", false);
    list->Refit();

    const auto insertStart = Clock::now();
    for (int n = 0; n < rows; ++n) {
        CRLIGroup* group = list->GetOrCreateGroup(L"Category " + std::to_wstring(n % groups), true, nullptr);
        list->InsertItem(new BenchItem(n), group, n % 2);
    }
    MSG msg;  // the list applies its scroll ranges once, after the burst
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    figures.insertMs = Ms(Clock::now() - insertStart);
    std::fprintf(stderr, "inserted %d rows in %.1f ms\n", rows, figures.insertMs);

    RepaintOnce(*list);  // first paint builds caches
    constexpr int kRuns = 20;
    double total = 0;
    for (int i = 0; i < kRuns; ++i) total += RepaintOnce(*list);
    figures.repaintMs = total / kRuns;

    // A scroll step from the middle: the position changes and the list repaints.
    list->SetScrollPos(list->GetVScrollMax() / 2);
    RepaintOnce(*list);
    total = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        ::SendMessageW(list->m_hWnd, WM_VSCROLL, (i % 2) ? SB_LINEUP : SB_LINEDOWN, 0);
        ::UpdateWindow(list->m_hWnd);
        ::GdiFlush();
        total += Ms(Clock::now() - start);
    }
    figures.scrollMs = total / kRuns;

    // A burst: ten wheel notches queued before the list paints, as when the wheel spins.
    total = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        for (int step = 0; step < 10; ++step)
            ::SendMessageW(list->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (i % 2) ? WHEEL_DELTA : -WHEEL_DELTA), 0);
        ::UpdateWindow(list->m_hWnd);
        ::GdiFlush();
        total += Ms(Clock::now() - start);
    }
    figures.burstMs = total / kRuns;
    return figures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rows = argc > 1 ? _wtoi(argv[1]) : 10000;
    {
        CThemeResources theme;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvListBenchHost";
        ::RegisterClassExW(&wc);
        HWND parent = ::CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                        920, 720, nullptr, nullptr, wc.hInstance, nullptr);
        Measure(parent, 100, 30);  // warms up the window classes, fonts and GDI+
        const Figures baseline = Measure(parent, 100, 30);
        const Figures full = Measure(parent, rows, 30);
        std::printf("Result list, 900 x 700 pixels, 30 groups, 2 sub-headers each (times in ms)\n");
        std::printf("%-28s %12s %9d rows\n", "", "100 rows", rows);
        std::printf("%-28s %12.2f %12.2f\n", "insert all rows", baseline.insertMs, full.insertMs);
        std::printf("%-28s %12.3f %12.3f\n", "insert, per row", baseline.insertMs / 100, full.insertMs / rows);
        std::printf("%-28s %12.2f %12.2f\n", "one full repaint", baseline.repaintMs, full.repaintMs);
        std::printf("%-28s %12.2f %12.2f\n", "one scroll step + repaint", baseline.scrollMs, full.scrollMs);
        std::printf("%-28s %12.2f %12.2f\n", "ten wheel steps + repaint", baseline.burstMs, full.burstMs);
        ::DestroyWindow(parent);
    }
    return 0;
}
