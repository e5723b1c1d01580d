#include "framework/GdiPlus.h"

#include <windows.h>
// GDI+ headers need the classic min/max-free build of this project and objidl for IStream.
#include <objidl.h>
#include <gdiplus.h>

#include <mutex>

namespace fw {

namespace {
std::mutex g_gdiPlusLock;
ULONG_PTR g_gdiPlusToken = 0;
int g_gdiPlusShares = 0;
}  // namespace

CGdiPlusSession::CGdiPlusSession() {
    std::lock_guard<std::mutex> lock(g_gdiPlusLock);
    if (g_gdiPlusShares == 0) {
        // Version 1, no debug callback, background thread and external codecs not suppressed.
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&g_gdiPlusToken, &input, nullptr) != Gdiplus::Ok) return;
    }
    ++g_gdiPlusShares;
    m_bOk = true;
}

CGdiPlusSession::~CGdiPlusSession() {
    if (!m_bOk) return;
    std::lock_guard<std::mutex> lock(g_gdiPlusLock);
    if (--g_gdiPlusShares == 0) {
        Gdiplus::GdiplusShutdown(g_gdiPlusToken);
        g_gdiPlusToken = 0;
    }
}

bool CGdiPlusSession::IsRunning() {
    std::lock_guard<std::mutex> lock(g_gdiPlusLock);
    return g_gdiPlusShares > 0;
}

}  // namespace fw
