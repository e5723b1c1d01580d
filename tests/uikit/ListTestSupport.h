#pragma once
// A result list in a hidden parent window of known client size, for model, hit-test and
// painting tests of the list.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "uikit/ResultList.h"
#include "uikit/ThemeResources.h"

namespace kvtest {

// GDI+ and the theme table for the whole test program.
class GdiplusSession {
public:
    CThemeResources m_theme;
};

// A row that remembers activation, so tests see Enter reach it.
class TestItem : public CRLItem {
public:
    TestItem(std::wstring caption, intptr_t data, std::vector<std::wstring> columns = {}) {
        m_strCaption = std::move(caption);
        m_pData = reinterpret_cast<void*>(data);
        m_arrColumns = std::move(columns);
    }
    bool Activate() override {
        ++m_nActivations;
        return true;
    }
    int m_nActivations = 0;
};

class ListHost {
public:
    // A list whose client area is width x height pixels.
    ListHost(int width, int height);
    ~ListHost();
    CResultList& List() { return *m_list; }
    HWND Parent() const { return m_hParent; }
    HWND ListWindow() const { return m_list->m_hWnd; }
    void Resize(int width, int height);
    // Captures the list's painting into a 32-bit bitmap and reads one pixel as COLORREF.
    void Capture();
    COLORREF Pixel(int x, int y) const;
    int CaptureWidth() const { return m_nWidth; }

private:
    HWND m_hParent = nullptr;
    std::unique_ptr<CResultList> m_list;
    std::vector<DWORD> m_pixels;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

intptr_t Data(int n);

}  // namespace kvtest
