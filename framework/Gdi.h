#pragma once
// Device contexts and selections with one owner each: BeginPaint/EndPaint, GetDC/ReleaseDC, a
// memory DC, and an object selected into a DC that is put back when the scope ends.
#include <windows.h>

#include "win/UniqueHandle.h"

namespace fw {

class CPaintDC {
public:
    explicit CPaintDC(HWND hwnd) : m_hWnd(hwnd), m_hDC(::BeginPaint(hwnd, &m_ps)) {}
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    HDC get() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    const RECT& PaintRect() const { return m_ps.rcPaint; }

private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps{};
    HDC m_hDC;
};

// Answers WM_PAINT (between BeginPaint and EndPaint) and WM_PRINTCLIENT (the DC in wParam) by
// calling paint(dc); false for any other message.
template <typename PaintFn>
bool PaintOrPrintClient(HWND hwnd, UINT message, WPARAM wParam, PaintFn&& paint) {
    if (message == WM_PAINT) {
        CPaintDC dc(hwnd);
        paint(dc.get());
        return true;
    }
    if (message == WM_PRINTCLIENT) {
        paint(reinterpret_cast<HDC>(wParam));
        return true;
    }
    return false;
}

// A window's client DC (or the screen's, for a null window).
class CClientDC {
public:
    explicit CClientDC(HWND hwnd) : m_hWnd(hwnd), m_hDC(::GetDC(hwnd)) {}
    ~CClientDC() {
        if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;
    HDC get() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

private:
    HWND m_hWnd;
    HDC m_hDC;
};

// A memory DC compatible with another (the screen when null), deleted at the end.
class CCompatibleDC {
public:
    explicit CCompatibleDC(HDC reference) : m_hDC(::CreateCompatibleDC(reference)) {}
    ~CCompatibleDC() {
        if (m_hDC) ::DeleteDC(m_hDC);
    }
    CCompatibleDC(const CCompatibleDC&) = delete;
    CCompatibleDC& operator=(const CCompatibleDC&) = delete;
    HDC get() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

private:
    HDC m_hDC;
};

// Selects an object into a DC for the scope and selects the previous one back at its end, so
// the object can be deleted safely afterwards.
class CSelectObject {
public:
    CSelectObject(HDC hdc, HGDIOBJ object) : m_hDC(hdc), m_hOld(object ? ::SelectObject(hdc, object) : nullptr) {}
    ~CSelectObject() {
        if (m_hOld && m_hOld != HGDI_ERROR) ::SelectObject(m_hDC, m_hOld);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_hOld;
};

// Owning GDI objects (brush, pen, font, bitmap, region) with their own handle type.
template <typename H>
class UniqueGdi {
public:
    UniqueGdi() = default;
    explicit UniqueGdi(H handle) : m_object(handle) {}
    H get() const { return static_cast<H>(m_object.get()); }
    explicit operator bool() const { return static_cast<bool>(m_object); }
    void reset(H handle = nullptr) { m_object.reset(handle); }
    H release() { return static_cast<H>(m_object.release()); }

private:
    win::UniqueGdiObject m_object;
};
using UniqueBrush = UniqueGdi<HBRUSH>;
using UniquePen = UniqueGdi<HPEN>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueRegion = UniqueGdi<HRGN>;

}  // namespace fw
