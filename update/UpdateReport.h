#pragma once
// What a callback of the update library reports, copied out of the library's memory and checked
// before the window sees it. The callback arrives on the library's thread; the copy crosses to the
// dialog's thread, so nothing of the library's data is read there.
#include <windows.h>

#include <string>

#include "update/TorkApi.h"

struct UpdateReport {
    int nCode = 0;
    // TK_CB_MESSAGE: the text; TK_CB_ROW: the product name of an appended row.
    std::wstring strText;
    // TK_CB_ROW: the row (or one of the TK_ROW_* references), status and progress as reported.
    int nRow = 0;
    int nStatus = TK_STATUS_UNCHANGED;
    int nProgress = TK_PROGRESS_UNCHANGED;
    // TK_CB_FINISHED: the flags; TK_CB_DELETE_ROW: the row or TK_ROW_ALL.
    int nValue = 0;
    // TK_CB_STOP_EVENT: the library's handle as given (duplicated by the receiver).
    HANDLE hEvent = nullptr;
};

// Copies and checks one callback's data. False when the report is to change nothing: an unknown
// code, missing data, a text without a terminator within its limit, a row reference below -3, a
// status outside 0 to 11, a progress other than -2, -1 or 0 to 100, a row to delete below -1.
bool ReadUpdateReport(int code, void* data, UpdateReport& report);

// Text of a status code in the "Status" column; null for codes outside 1 to 11.
const wchar_t* UpdateStatusText(int status);
