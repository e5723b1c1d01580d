#pragma once
// The options dialog: the shell hooks, the start-up job and what the window's close button does.
// OK applies every setting again (ApplyOptionsSettings); Cancel and the close button apply nothing.
#include "app/InstallMode.h"
#include "app/res/KVOptions_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/VMDialogBase.h"

class CKVOptions : public CVMDialogBase {
public:
    // `env` (its profile and task steps) must outlive the dialog.
    CKVOptions(const AppEnvironment& env, HWND parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override;

private:
    void UpdateMinimizeBox();

    const AppEnvironment& m_env;
    CGlassButton m_btnOK;
    CGlassButton m_btnCancel;
};
