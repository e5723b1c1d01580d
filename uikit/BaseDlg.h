#pragma once
// Base of the child dialogs that serve as pages: painted in the page background, controls on a
// transparent text background, and never closed by Enter or Escape. A page places its controls in
// Layout (at every size change) and draws what it shows besides them in Paint; the base answers
// the messages and draws off-screen, so a page paints without flicker and prints as it shows.
#include "framework/Dialog.h"

class CBaseDlg : public fw::CDialogBase {
public:
    explicit CBaseDlg(UINT templateId, HINSTANCE instance = nullptr) : fw::CDialogBase(templateId, instance) {}
    // Creates the modeless child dialog of the template.
    bool Create(UINT templateId, HWND parent);
    using fw::CDialogBase::Create;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    // Places the controls for the current client size.
    virtual void Layout() {}
    // Draws over the page background already in `dc`; `client` is the client rectangle.
    virtual void Paint(HDC /*dc*/, const RECT& /*client*/) {}
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};
