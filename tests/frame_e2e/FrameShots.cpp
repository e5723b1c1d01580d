// Screenshots of the main window's scan pages (not shipped; scripts/screenshots runs it):
//   kv_frame_shots [--suffix -144dpi] [--images <folder holding Images\>]
// The real frame and pages, filled with records made here: the home page, the scanning page in
// the middle of a scan, the results page with all four groups, and the close question.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assoc/FileExtension.h"
#include "framework/Dpi.h"
#include "tests/support/Png.h"
#include "tests/support/UiHarness.h"
#include "ui/FrameMessages.h"
#include "ui/MainFrame.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeResources.h"

namespace ui = kvtest::ui;

namespace {

struct Planted {
    const wchar_t* name;
    const wchar_t* category;
    UINT problems;
    BOOL searched;
};

// A scan's worth of records: one searched, problems, applications needed and valid ones.
std::vector<std::unique_ptr<CFileExtension>> MakeRecords() {
    const Planted planted[] = {
        {L".docx", L"Document File Type", EXT_PROBLEM_CLASSES_DEFAULT, TRUE},
        {L".mp3", L"Audio File Type", EXT_PROBLEM_CLASSES_DEFAULT, FALSE},
        {L".avi", L"Video File Type", EXT_PROBLEM_USER_OPENWITH, FALSE},
        {L".zip", L"Archive File Type", EXT_PROBLEM_CLASSES_DEFAULT | EXT_PROBLEM_CLASSES_OPENWITH, FALSE},
        {L".psd", L"Image File Type", EXT_PROBLEM_NO_APPLICATION, FALSE},
        {L".flac", L"Audio File Type", EXT_PROBLEM_NO_APPLICATION, FALSE},
        {L".txt", L"Text File Type", 0, FALSE},
        {L".htm", L"Internet Related File Type", 0, FALSE},
        {L".png", L"Image File Type", 0, FALSE},
        {L".wav", L"Audio File Type", 0, FALSE},
        {L".ini", L"Settings File Type", 0, FALSE},
        {L".bat", L"Executable File Type", 0, FALSE},
    };
    std::vector<std::unique_ptr<CFileExtension>> records;
    for (const Planted& p : planted) {
        auto record = std::make_unique<CFileExtension>(p.name);
        record->m_strDescription = p.category;
        record->m_nProblems = p.problems;
        record->m_bSearched = p.searched;
        records.push_back(std::move(record));
    }
    return records;
}

// The message box of the frame: a visible window of its thread that the frame owns.
struct OwnedSearch {
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK MatchOwned(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (::IsWindowVisible(hwnd) && ::GetWindow(hwnd, GW_OWNER) == search->owner) search->found = hwnd;
    return search->found == nullptr;
}

bool RegisterMainClass() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kMainWindowClass;
    return ::RegisterClassW(&wc) != 0;
}

bool Shot(HWND hwnd, const std::wstring& name) {
    ui::PumpPending();
    const std::wstring path = ui::SaveScreenshot(hwnd, name);
    if (!path.empty()) std::wprintf(L"%ls\n", path.c_str());
    return !path.empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring suffix, imagesRoot;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--suffix") suffix = argv[++i];
        else if (arg == L"--images") imagesRoot = argv[++i];
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    ::InitCommonControlsEx(&controls);
    CThemeResources theme;
    if (!imagesRoot.empty()) {
        SetSkinImageFolder(imagesRoot);
        // The image buttons load their pictures from the current folder, as in the program.
        ::SetCurrentDirectoryW(imagesRoot.c_str());
    }
    if (!RegisterMainClass()) return 1;
    int written = 0;
    {
        CMainFrame frame;
        if (!frame.Create()) return 1;
        // The size of a first start, kept on the screen at every DPI.
        const int width = std::min(fw::ScaleDpi(900), ::GetSystemMetrics(SM_CXSCREEN));
        const int height = std::min(fw::ScaleDpi(640), ::GetSystemMetrics(SM_CYSCREEN));
        ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER);
        ::ShowWindow(frame.m_hWnd, SW_SHOW);
        ui::PumpPending();
        written += Shot(frame.m_hWnd, L"frame-home" + suffix);

        auto records = MakeRecords();
        frame.ShowScanningPage();
        frame.ScanningPage().Begin();
        long examined = 0;
        for (auto& record : records) frame.ScanningPage().Progress(record.get(), ++examined);
        written += Shot(frame.m_hWnd, L"frame-scanning" + suffix);
        frame.ScanningPage().End(examined);

        ExtensionList list;
        for (auto& record : records) list.push_back(record.get());
        frame.ResultsPage().Fill(&list);
        frame.ShowResultsPage();
        written += Shot(frame.m_hWnd, L"frame-results" + suffix);

        // A scan without problems, at the smallest size the frame allows: the heading wraps
        // within its box rather than losing its end.
        ExtensionList none;
        frame.ResultsPage().Fill(&none);
        RECT full{};
        ::GetWindowRect(frame.m_hWnd, &full);
        ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, 1, 1, SWP_NOZORDER);
        written += Shot(frame.m_hWnd, L"frame-results-none-smallest" + suffix);
        ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, full.right - full.left, full.bottom - full.top, SWP_NOZORDER);

        // The close question, captured with the window under it, then answered Cancel.
        HWND frameWnd = frame.m_hWnd;
        bool closeShot = false;
        ui::RunWithDriver<int>(
            [&] {
                ::SendMessageW(frameWnd, WM_CLOSE, 0, 0);
                return 0;
            },
            [&](DWORD uiThread) {
                OwnedSearch search{frameWnd};
                ui::WaitUntil([&] {
                    ::EnumThreadWindows(uiThread, &MatchOwned, reinterpret_cast<LPARAM>(&search));
                    return search.found != nullptr;
                });
                HWND box = search.found;
                if (!box) return;
                ::Sleep(300);  // the box draws its text once shown
                if (auto capture = ui::CaptureScreenOver({frameWnd, box})) {
                    const std::wstring path = ui::ScreenshotFolder() + L"\\frame-close-question" + suffix + L".png";
                    closeShot = kvtest::SavePng(*capture, path);
                    if (closeShot) std::wprintf(L"%ls\n", path.c_str());
                }
                if (HWND cancel = ui::FindChildByText(box, L"Cancel")) ::PostMessageW(cancel, BM_CLICK, 0, 0);
            });
        written += closeShot ? 1 : 0;
        frame.DestroyWindow();
    }
    std::wprintf(L"main window: %d DPI, %d screenshots\n", fw::SystemDpi(), written);
    return written == 5 ? 0 : 1;
}
