/*
 * Turns the raw arguments of a library callback into an UpdateReport, copying the library's memory
 * once and rejecting values out of range, and maps status codes to the text of the status column.
 * ReadUpdateReport dispatches on the code: texts are read with a bound, records are copied before
 * they are checked, and integer payloads travel in the pointer itself and are narrowed by
 * DataAsInt.
 */
#include "update/UpdateReport.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

// Text up to its terminator, which must lie within `limit` characters.
bool ReadBoundedText(const wchar_t* text, size_t limit, std::wstring& out) {
    // A result equal to `limit` means no terminator among the first `limit` characters. With limit
    // 4, "abc" gives 3 and is accepted, while four letters and no terminator give 4 and are
    // rejected.
    size_t length = ::wcsnlen(text, limit);
    if (length >= limit) return false;
    out.assign(text, length);
    return true;
}

// INT32_MIN doubles as the rejection marker, so a payload that really is INT32_MIN is rejected
// too.
int DataAsInt(void* data) {
    INT_PTR value = reinterpret_cast<INT_PTR>(data);
    // A value that does not fit 32 bits is no row and no flag set.
    if (value < INT32_MIN || value > INT32_MAX) return INT32_MIN;
    return static_cast<int>(value);
}

}  // namespace

const wchar_t* UpdateStatusText(int status) {
    static const wchar_t* const kTexts[] = {L"Waiting to Check for Updates",
                                            L"Checking for Updates",
                                            L"No Updates Found",
                                            L"Update Found, Waiting to Download",
                                            L"Downloading Update",
                                            L"Updated Downloaded, Waiting to Install",
                                            L"Installing Update",
                                            L"Update Complete",
                                            L"Update Failed",
                                            L"Update Skipped",
                                            L"No Internet Connection"};
    // Status 1 maps to kTexts[0]; 0, which means unchanged, and 12 both give null.
    return status >= 1 && status <= 11 ? kTexts[status - 1] : nullptr;
}

bool ReadUpdateReport(int code, void* data, UpdateReport& report) {
    // Reset first, so a rejected report carries nothing over from an earlier use of the same
    // object.
    report = UpdateReport{};
    report.nCode = code;
    switch (code) {
    case TK_CB_MESSAGE:
        return data && ReadBoundedText(static_cast<const wchar_t*>(data), TK_MAX_MESSAGE_CHARS, report.strText);
    case TK_CB_FINISHED: {
        int flags = DataAsInt(data);
        if (flags == INT32_MIN) return false;
        report.nValue = flags;
        return true;
    }
    case TK_CB_ROW: {
        if (!data) return false;
        // One copy of the record, so that the checks and the use see the same values.
        TKRowRecord record;
        std::memcpy(&record, data, sizeof(record));
        // Only a lower bound is checked on the row; no upper bound is applied here.
        if (record.nRow < TK_ROW_LAST_INSTALLING) return false;
        if (record.nStatus < TK_STATUS_UNCHANGED || record.nStatus > TK_STATUS_NO_CONNECTION) return false;
        if (record.nProgress < TK_PROGRESS_UNCHANGED || record.nProgress > 100) return false;
        // The name is read only for appended rows; a null name is accepted and leaves strText
        // empty.
        if (record.nRow == TK_ROW_APPEND && record.pszProduct &&
            !ReadBoundedText(record.pszProduct, TK_MAX_PRODUCT_CHARS, report.strText))
            return false;
        report.nRow = record.nRow;
        report.nStatus = record.nStatus;
        report.nProgress = record.nProgress;
        return true;
    }
    case TK_CB_DELETE_ROW: {
        int row = DataAsInt(data);
        if (row < TK_ROW_ALL) return false;
        report.nValue = row;
        return true;
    }
    case TK_CB_STOP_EVENT:
        if (!data) return false;
        // The handle is only stored here, not checked.
        report.hEvent = static_cast<HANDLE>(data);
        return true;
    default:
        return false;
    }
}
