/*
 * Shows the five options in check boxes, read from the profile when the environment has one and
 * otherwise taken from the OptionsSettings defaults, and on OK hands the boxes' states to
 * ApplyOptionsSettings. The minimise box is enabled only while the exit-confirmation box is clear;
 * this is set once the boxes are loaded and again on every click of that box. Without a profile,
 * OK applies nothing and still closes the dialog with IDOK.
 */
#include "app/KVOptions.h"

#include "app/OptionsSettings.h"
#include "uikit/ThemeResources.h"

CKVOptions::CKVOptions(const AppEnvironment& env, HWND parent) : CVMDialogBase(IDD_KV_OPTIONS, parent), m_env(env) {}

BOOL CKVOptions::OnInitDialog() {
    SetTitle(L"Kavendor Options");
    SetClientBackground(Theme().m_clrPageBackground.ToCOLORREF());
    CVMDialogBase::OnInitDialog();
    const COLORREF accent = Gdiplus::Color(Theme().m_clrAccent).ToCOLORREF();
    // A button that cannot be subclassed keeps its plain look; the dialog still works.
    if (m_btnOK.SubclassDlgItem(IDOK, m_hWnd)) m_btnOK.SetColor(accent);
    if (m_btnCancel.SubclassDlgItem(IDCANCEL, m_hWnd)) m_btnCancel.SetColor(accent);

    OptionsSettings options;
    // Without a profile the boxes show the defaults: right-click scan on, unknown hook on, run at
    // start off, minimise off, confirm exit on.
    if (m_env.profile) options = ReadOptionsSettings(*m_env.profile);
    CheckDlgButton(IDC_OPT_RIGHTCLICK, options.rightClickScan);
    CheckDlgButton(IDC_OPT_UNKNOWNHOOK, options.useUnknownHook);
    CheckDlgButton(IDC_OPT_RUNATSTART, options.runAtSystemStart);
    CheckDlgButton(IDC_OPT_MINIMIZE, options.minimizeOnExit);
    CheckDlgButton(IDC_OPT_CONFIRMEXIT, options.confirmExit);
    // Must follow the loading of the boxes: a stored ConfirmExit of 1 starts the minimise box
    // disabled.
    UpdateMinimizeBox();
    return TRUE;
}

void CKVOptions::UpdateMinimizeBox() {
    // Minimising instead of exiting is the choice only while no exit question is asked.
    ::EnableWindow(GetDlgItem(IDC_OPT_MINIMIZE), !IsDlgButtonChecked(IDC_OPT_CONFIRMEXIT));
}

bool CKVOptions::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_OPT_CONFIRMEXIT && notifyCode == BN_CLICKED) {
        UpdateMinimizeBox();
        return true;
    }
    return CVMDialogBase::OnCommand(id, notifyCode, control);
}

void CKVOptions::OnOK() {
    // A box counts as on when it is checked or indeterminate.
    OptionsSettings options;
    options.rightClickScan = IsDlgButtonChecked(IDC_OPT_RIGHTCLICK);
    options.useUnknownHook = IsDlgButtonChecked(IDC_OPT_UNKNOWNHOOK);
    options.runAtSystemStart = IsDlgButtonChecked(IDC_OPT_RUNATSTART);
    // A disabled minimise box still reports its check state, and that state is saved.
    options.minimizeOnExit = IsDlgButtonChecked(IDC_OPT_MINIMIZE);
    options.confirmExit = IsDlgButtonChecked(IDC_OPT_CONFIRMEXIT);
    if (m_env.profile) ApplyOptionsSettings(options, m_env);
    EndDialog(IDOK);
}
