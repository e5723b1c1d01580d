// Full scan through the real main window against the headless report, on the same registry of
// generated extensions (run by hand through scripts/bench-window, never as a test):
//   kv_frame_scan_bench [extensions] [runs]
// The window's figure runs from the click on Start Scan until the results page is shown; the
// report's from the process start until it has written its file and ended.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/AssocFixture.h"
#include "tests/frame_e2e/FrameTestApp.h"
#include "tests/support/UiHarness.h"

using namespace kvframe;
namespace ui = kvtest::ui;

namespace {

// Converts counter ticks to seconds by dividing by ticks per second, queried on each call. For
// example, 30,000,000 ticks at 10 MHz gives 3.0 s.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now;
}

// Takes a copy because it sorts. With an even count it picks the upper middle: for four values it
// returns index 2. An empty list gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Defaults to 2000 extensions; a non-numeric argument parses to 0. A non-numeric or zero run
    // count is raised to 1, so the report list below always holds at least one entry.
    const size_t extensions = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 2000;
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;

    kvtest::TempFolder programs;
    kvfixture::FixtureOptions options;
    options.programFolder = programs.Path();
    kvfixture::CAssocFixture fixture(options);
    kvfixture::RandomOptions random;
    // A fixed seed makes every invocation generate the same registry, so figures from separate
    // runs compare.
    random.seed = 2000;
    random.extensionCount = extensions;
    fixture.GenerateRandom(random);
    if (!fixture.CreateProgramFiles() || !fixture.WriteRegistry(win::RegistryRoots{})) {
        std::wprintf(L"the registry could not be filled\n");
        return 1;
    }
    // Lives until wmain returns, so both the report runs and the window runs see the same
    // generated environment.
    kvfixture::ScopedFixtureEnvironment environment(fixture);
    Installation app;

    std::vector<double> report, window;
    for (int i = 0; i < runs; ++i) {
        const LARGE_INTEGER start = Now();
        // Every run writes the same report.json in the installation folder. Run returns -1 if the
        // process could not start or did not end within 30 s, so those cases fail below.
        const long code = app.Run(L"-report \"" + app.Folder().File(L"report.json") + L"\"");
        const LARGE_INTEGER end = Now();
        // Exit codes 0 and 1 are both treated as a completed report.
        if (code != 0 && code != 1) {
            std::wprintf(L"-report failed with exit code %ld\n", code);
            return 1;
        }
        report.push_back(Seconds(start, end));
    }

    auto process = app.Start(L"");
    HWND frame = WaitForMainWindow();
    if (!frame || !ui::WaitUntil([&] { return ::IsWindowVisible(frame) != FALSE; })) {
        std::wprintf(L"the main window did not come\n");
        return 1;
    }
    // The Start Scan button is looked up once and reused by every run, relying on the home page
    // keeping the same child window.
    HWND start = ui::FindChild(Page(frame, IDD_HOME), IDC_HOME_START);
    long examined = 0;
    for (int i = 0; i < runs; ++i) {
        // Each run begins only from the home page; on a timeout the loop stops early, leaving
        // fewer window figures and a non-zero exit.
        if (!WaitForPage(frame, IDD_HOME)) break;
        const LARGE_INTEGER begin = Now();
        ui::ClickButton(start);
        bool shown = false;
        while (!(shown = IsPageShown(frame, IDD_SCAN_RESULTS)) && Seconds(begin, Now()) < 600) ::Sleep(1);
        const LARGE_INTEGER end = Now();
        if (!shown) {
            std::wprintf(L"the results page did not come\n");
            break;
        }
        window.push_back(Seconds(begin, end));
        // Reads the scanning page's count label after the results are shown. Text that does not
        // parse gives 0, and only the last run's value is kept.
        examined = std::wcstol(Text(ui::FindChild(Page(frame, IDD_SCANNING), IDC_SCAN_COUNT)).c_str(), nullptr, 10);
        // Cancel on the results page: back home for the next run.
        ui::ClickButton(ui::FindChild(Page(frame, IDD_SCAN_RESULTS), IDC_RESULTS_CANCEL));
    }
    // The assertion result is ignored; the figures are printed either way.
    Shutdown(app, process);

    const double reportMedian = Median(report), windowMedian = Median(window);
    std::wprintf(L"generated extensions: %u, examined by the window's scan: %ld, runs: %d\n",
                 static_cast<unsigned>(extensions), examined, runs);
    std::wprintf(L"-report (process start to exit): median %.3f s, min %.3f s\n", reportMedian,
                 *std::min_element(report.begin(), report.end()));
    if (!window.empty()) {
        std::wprintf(L"window scan (click to results page): median %.3f s, min %.3f s, %.1f us per extension\n",
                     windowMedian, *std::min_element(window.begin(), window.end()),
                     examined > 0 ? windowMedian * 1e6 / static_cast<double>(examined) : 0.0);
        std::wprintf(L"window / report: %.2f\n", reportMedian > 0 ? windowMedian / reportMedian : 0.0);
    }
    // For example, 2000 examined extensions give 40.0 s.
    std::wprintf(L"a 20 ms pause after every progress message would add at least %.1f s\n",
                 0.020 * static_cast<double>(examined));
    // Succeeds only when every run produced a window figure.
    return window.size() == static_cast<size_t>(runs) ? 0 : 1;
}
