#pragma once
// What screen readers see of the result list (MSAA, which UI Automation's bridge exposes too): the
// list, then its groups, sub-headers and rows as simple children in display order (child id =
// position + 1). A row is named by its caption and its cells; its state tells the check box, the
// selection and the focus; its default action toggles the check box or follows its link.
//
// The object is handed to clients at WM_GETOBJECT and may outlive the list: the list disconnects
// it when its window goes, and every call after that fails with CO_E_OBJNOTCONNECTED.
#include <windows.h>
#include <oleacc.h>

class CResultList;

namespace uikit {

// Answers WM_GETOBJECT for the list's client area; 0 for other objects (the system answers them).
LRESULT AnswerResultListObject(CResultList& list, WPARAM wParam, LPARAM lParam, IAccessible*& held);
// Ends the object's tie to the list (the list is going); drops the list's reference.
void DisconnectResultListObject(IAccessible*& held);
// Tells screen readers of a change: the focus row moved, or a check state changed.
void AnnounceResultListFocus(const CResultList& list, int childId);
void AnnounceResultListState(const CResultList& list, int childId);

}  // namespace uikit
