#pragma once
// The Change Association dialog: the programs that could carry out one action of an extension, in
// tiles, plus Browse for any program and Find New Application (a scan of the extension). Ends with
// OK and the chosen program's command line, or with OK and an empty command for Find New
// Application.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Button.h"
#include "ui/res/ChangeAppDlg_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/VMDialogBase.h"

class IFileExtension;
class COpenApp;

class CChangeAppDlg : public CVMDialogBase {
public:

    CChangeAppDlg(HWND parent, const IFileExtension& extension, std::wstring verb, bool scanCycleActive);

    // The chosen program's command line; empty after Find New Application.
    const std::wstring& GetCommand() const { return m_strCommand; }
    // The candidates' texts and command lines, in list order (tests and diagnostics).
    std::vector<std::wstring> CandidateTexts() const;
    const std::vector<std::wstring>& CandidateCommands() const { return m_arrCommands; }

    // Asks the user for a program file; empty when cancelled. The open-file dialog unless replaced.
    std::function<std::wstring(HWND owner)> m_fnChooseFile;

    // A display name cut after its first ".exe", else after its first ".dll" (any case).
    static std::wstring CutProgramName(const std::wstring& name);
    // The target of a shortcut: as an installer shortcut first, then through the shell link
    // object; empty when it cannot be resolved.
    static std::wstring ResolveShortcut(const std::wstring& path);
    // Why a chosen program cannot be used (a message for the user), or empty when it can.
    static std::wstring CheckProgramPath(const std::wstring& path);
    // The command line for a program: its quoted path and the quoted document.
    static std::wstring CommandFor(const std::wstring& path);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override;

private:
    void FillCandidates();
    // Adds a program unless one with the same text is listed; at the top when `atTop`.
    // Returns the item's index, or -1 when it was skipped.
    int AddCandidate(const std::wstring& displayName, const std::wstring& command, const std::wstring& programPath,
                     HICON icon, bool atTop);
    int FindCandidate(const std::wstring& text) const;
    void SelectItem(int index);
    void OnBrowse();
    void OnFindNewApplication();
    int Message(const std::wstring& text, UINT style);
    static std::wstring ChooseWithOpenDialog(HWND owner);

    const IFileExtension& m_extension;
    std::wstring m_strVerb;
    bool m_bScanCycleActive;
    std::wstring m_strCommand;
    HWND m_hList = nullptr;
    HIMAGELIST m_hLargeImages = nullptr;  // owned by the list view once set
    HIMAGELIST m_hSmallImages = nullptr;
    std::vector<std::wstring> m_arrCommands;  // item data: index into this
    CGlassButton m_btnBrowse, m_btnFindNew, m_btnOK, m_btnCancel;
};
