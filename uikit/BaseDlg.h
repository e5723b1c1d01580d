#pragma once
// Base of the child dialogs that serve as pages: painted in the page background, controls on a
// transparent text background, and never closed by Enter or Escape.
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
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};
