/*
 * Saves the results report. SaveReportAs shows the standard save dialog, with a hook that keeps
 * the default ending in step with the chosen file type. ReportPathFor adds an ending when the name
 * has none of the three report endings, and WriteReportFile builds the report in the format the
 * path asks for and writes it in one go. Database warnings from the scan engine go into the report
 * when an engine exists. A failed write is shown to the user in a message box; the caller only
 * gets false.
 */
#include "ui/ReportSaver.h"

#include <commdlg.h>

#include <vector>

#include "engine/Report.h"
#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/XMessageBox.h"
#include "win/Result.h"
#include "win/Strings.h"

namespace {

// The tail is compared ordinally without regard to case, so "REPORT.CSV" counts as ending in
// ".csv". A text shorter than the ending is rejected before the pointer arithmetic could reach
// before its start.
bool EndsWith(const std::wstring& text, const wchar_t* ending) {
    const size_t length = wcslen(ending);
    return text.size() >= length &&
           ::CompareStringOrdinal(text.c_str() + text.size() - length, static_cast<int>(length), ending,
                                  static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

const wchar_t* EndingOfType(DWORD filterIndex) {
    // Filter indexes in the save dialog start at one. 2 maps to CSV, 3 to JSON, and 1 or any other
    // index falls back to text.
    return filterIndex == 2 ? L"csv" : filterIndex == 3 ? L"json" : L"txt";
}

// A name typed without an ending gets the ending of the file type chosen last, as the user sees it.
UINT_PTR CALLBACK SaveDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
        // CDN_TYPECHANGE arrives when the user picks another entry in the type list. The new
        // default ending is sent to the dialog itself, which is the hook's parent.
        if (notify->hdr.code == CDN_TYPECHANGE && notify->lpOFN)
            ::SendMessageW(::GetParent(hook), CDM_SETDEFEXT, 0,
                           reinterpret_cast<LPARAM>(EndingOfType(notify->lpOFN->nFilterIndex)));
    }
    // Zero leaves the dialog's default handling of every message in place.
    return 0;
}

}  // namespace

std::wstring ReportPathFor(const std::wstring& chosen, DWORD filterIndex) {
    // An empty answer is returned unchanged, with no ending added.
    if (chosen.empty()) return chosen;
    for (const wchar_t* ending : {L".txt", L".csv", L".json"})
        if (EndsWith(chosen, ending)) return chosen;
    // For example, "notes" with filter index 2 becomes "notes.csv", while "notes.json" chosen
    // under index 2 keeps its own ending.
    return chosen + L"." + EndingOfType(filterIndex);
}

bool WriteReportFile(HWND owner, const std::wstring& path, const ExtensionList& results) {
    std::vector<std::wstring> warnings;
    // Without a scan engine the report carries no database warnings.
    if (g_pScanEngine) warnings = DatabaseWarnings(g_pScanEngine->m_scanner.Environment().m_strDatabaseFolder);
    DWORD error = ERROR_OUTOFMEMORY;
    try {
        // Building a large report may throw bad_alloc. It is caught and reported as an
        // out-of-memory error like any other write failure.
        error = WriteWholeFile(path, BuildReport(results, ReportFormatFor(path), warnings));
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        error = ERROR_OUTOFMEMORY;
    }
    // Zero from WriteWholeFile means success; any other value is a system error code whose text is
    // shown to the user.
    if (error == 0) return true;
    const std::wstring text = win::Format(fw::LoadResString(IDS_REPORT_SAVE_FAILED).c_str(), path.c_str(),
                                          win::SystemErrorText(error).c_str());
    XMessageBox(owner, text.c_str(), fw::LoadResString(IDS_APP_NAME).c_str(), MB_OK | MB_ICONERROR);
    return false;
}

bool SaveReportAs(HWND owner, const ExtensionList& results) {
    // The resource string separates the filter's parts with '|'. They become the NUL separators
    // OPENFILENAME expects, and the pushed NUL gives the list its double terminator.
    std::wstring filter = fw::LoadResString(IDS_REPORT_FILTER);
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    const std::wstring title = fw::LoadResString(IDS_REPORT_SAVE_TITLE);
    // The buffer carries the default name in and the chosen path out. 32768 characters leave room
    // for long paths.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring defaultName = fw::LoadResString(IDS_REPORT_DEFAULT_NAME);
    defaultName.copy(file.data(), std::min(defaultName.size(), file.size() - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    // Text is the default ending while filter index 1 is selected; the hook changes it when the
    // user picks another type.
    dialog.lpstrDefExt = L"txt";
    dialog.lpfnHook = &SaveDialogHook;
    dialog.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST |
                   OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // A cancel and a dialog error both return false without any message.
    if (!::GetSaveFileNameW(&dialog)) return false;
    return WriteReportFile(owner, ReportPathFor(file.data(), dialog.nFilterIndex), results);
}
