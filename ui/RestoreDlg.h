#pragma once
// The saved associations to choose from (template 320): one row per undo file, newest first,
// with the time it was saved, what made it and the extensions it covers. Restore is enabled only
// for a file the program made that can be read; others say why they cannot be restored.
#include <vector>

#include "engine/UndoFiles.h"
#include "ui/res/RestoreDlg_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/VMDialogBase.h"

class CRestoreDlg : public CVMDialogBase {
public:

    CRestoreDlg(HWND parent, std::vector<KVUndoFile> files);

    // The file chosen with Restore, or null.
    const KVUndoFile* GetChosen() const { return m_nChosen >= 0 ? &m_files[static_cast<size_t>(m_nChosen)] : nullptr; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    int SelectedRow() const;
    void UpdateRestoreButton();

    std::vector<KVUndoFile> m_files;
    int m_nChosen = -1;
    CGlassButton m_btnRestore;
    CGlassButton m_btnCancel;
};
