/*
 * Caches the screen's vertical DPI in an atomic on first use, falling back to 96 when it cannot be
 * read, and scales lengths given at 96 DPI by it. For example, at 144 DPI ScaleDpi(10) is
 * MulDiv(10, 144, 96) = 15.
 */
#include "framework/Dpi.h"
#include "framework/Gdi.h"

#include <windows.h>

#include <atomic>

namespace fw {

namespace {
std::atomic<int> g_dpi{0};

int ReadSystemDpi() {
    const CClientDC screen(nullptr);
    const int dpi = screen.get() ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : 96;
}
}  // namespace

int SystemDpi() {
    int dpi = g_dpi.load();
    if (dpi == 0) {
        dpi = ReadSystemDpi();
        g_dpi.store(dpi);
    }
    return dpi;
}

// Zero or a negative value clears the cache, so the next SystemDpi reads the screen again.
void OverrideSystemDpi(int dpi) { g_dpi.store(dpi > 0 ? dpi : 0); }

int ScaleDpi(int pixelsAt96) { return ::MulDiv(pixelsAt96, SystemDpi(), 96); }

float ScaleDpiF(float pixelsAt96) { return pixelsAt96 * static_cast<float>(SystemDpi()) / 96.0f; }

double DpiScale() { return SystemDpi() / 96.0; }

}  // namespace fw
