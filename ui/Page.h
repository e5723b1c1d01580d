#pragma once
// Base of the main window's pages: a modeless child dialog of the frame that knows its host.
// The frame calls OnPageShown each time it makes the page the visible one.
#include <windows.h>

#include "ui/PageHost.h"
#include "uikit/BaseDlg.h"

class CKVPage : public CBaseDlg {
public:
    explicit CKVPage(UINT templateId) : CBaseDlg(templateId), m_nPageTemplate(templateId) {}

    // Creates the page hidden as a child of the frame.
    bool CreatePage(HWND frame, IPageHost* host) {
        m_pHost = host;
        return Create(m_nPageTemplate, frame);
    }

    // The page became the visible one (navigation or a Show*Page call of the frame).
    virtual void OnPageShown() {}

    // Another part of the program changed what this page shows; it reloads when next shown.
    // Written from worker threads too, hence the interlocked access.
    void MarkReloadNeeded() { ::InterlockedExchange(&m_nReloadNeeded, 1); }
    bool TakeReloadNeeded() { return ::InterlockedExchange(&m_nReloadNeeded, 0) != 0; }

protected:
    IPageHost* m_pHost = nullptr;

private:
    UINT m_nPageTemplate;
    volatile LONG m_nReloadNeeded = 0;
};
