#pragma once
// The options dialog: the shell hooks, the start-up job and what the window's close button does.
// OK applies every setting again (ApplyOptionsSettings); Cancel and the close button apply nothing.
#include "app/InstallMode.h"
#include "uikit/GlassButton.h"
#include "uikit/VMDialogBase.h"

constexpr UINT IDD_KV_OPTIONS = 318;
constexpr int IDC_OPT_RIGHTCLICK = 1024;   // "RightClickScan"
constexpr int IDC_OPT_UNKNOWNHOOK = 1025;  // "UseUnknownHook"
constexpr int IDC_OPT_RUNATSTART = 1026;   // "RunAtSystemStart"
constexpr int IDC_OPT_MINIMIZE = 1036;     // "MinimizeOnExit"
constexpr int IDC_OPT_CONFIRMEXIT = 1037;  // "ConfirmExit"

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
