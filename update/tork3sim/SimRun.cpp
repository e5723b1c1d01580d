/*
 * Simulates one run of the update library for a named scenario, calling the front-end's callback
 * as the library would. The constructor builds the product rows and marks which of them have an
 * update, fail or are skipped. Execute runs RunSteps and then either reports the finishing flags
 * or, after a stop, marks the unfinished rows skipped. Every report goes through Report, which
 * watches the abort event and the callback's answer, while ReportRow also tracks the last
 * downloading and installing rows so that the TK_ROW_LAST_* references can be resolved locally.
 * Pause waits on the abort event, so a signalled abort ends any wait at once.
 */
#include "update/tork3sim/SimRun.h"

#include <algorithm>
#include <iterator>

namespace {
// The small catalogue every run checks.
const wchar_t* const kProducts[] = {L"Kavendor", L"Velmora Update", L"Velmora Toolbox"};

// Rows with one of these statuses are left alone when a stopped run marks the rest skipped.
bool IsFinal(int status) {
    return status == TK_STATUS_NO_UPDATES || status == TK_STATUS_COMPLETE || status == TK_STATUS_FAILED ||
           status == TK_STATUS_SKIPPED || status == TK_STATUS_NO_CONNECTION;
}

// Integer payloads travel inside the pointer itself.
void* AsData(int value) { return reinterpret_cast<void*>(static_cast<INT_PTR>(value)); }
}  // namespace

const wchar_t* SimStatusText(int status) {
    static const wchar_t* const kTexts[] = {L"",
                                            L"Waiting to Check for Updates",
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
    // Here index 0 is an empty placeholder, so a status indexes the table directly; a status out
    // of range gives an empty string, not null.
    return status >= 1 && status <= 11 ? kTexts[status] : L"";
}

CSimRun::CSimRun(const TKCallbackRecord& record, const SimScenario& scenario, HANDLE abortEvent)
    : m_record(record), m_scenario(scenario), m_hAbortEvent(abortEvent) {
    const std::wstring& name = m_scenario.strName;
    // The three catalogue rows come first, because rows 0 and 2 are configured below.
    for (const wchar_t* product : kProducts) m_rows.push_back({product});
    // More products than the update window shows at once.
    if (name == L"many")
        for (int i = 4; i <= 14; ++i) m_rows.push_back({L"Velmora Product " + std::to_wstring(i)});
    // In these scenarios only row 0 has an update; "failed" also gives row 2 an update, which is
    // then skipped.
    bool hasUpdate = name == L"update" || name == L"reboot" || name == L"slow" || name == L"failed" ||
                     name == L"hostile" || name == L"afterstop";
    m_rows[0].bUpdate = hasUpdate;
    m_rows[0].bFails = name == L"failed";
    m_rows[2].bUpdate = name == L"failed";
    m_rows[2].bSkipped = name == L"failed";
}

// A zero timeout makes this a poll; without an event the run is never aborted.
bool CSimRun::Aborted() const { return m_hAbortEvent && ::WaitForSingleObject(m_hAbortEvent, 0) == WAIT_OBJECT_0; }

bool CSimRun::Report(int code, void* data) {
    if (Aborted()) return false;
    // "afterstop" goes on reporting for a while after it was asked to stop.
    const bool ignoresStop = m_scenario.strName == L"afterstop";
    // Once a stop is asked for, later reports are dropped without calling the callback, except
    // that "afterstop" sends 20 more: the count runs from 1 to 20, and the call that reaches 20
    // returns false.
    if (m_bStopRequested && (!ignoresStop || m_nCallsAfterStop >= 20)) return false;
    if (m_bStopRequested) ++m_nCallsAfterStop;
    // An answer of 1 from the callback asks the run to stop; any other answer lets it go on.
    if (m_record.pfnCallback && m_record.pfnCallback(m_record.hDialog, code, data) == 1) m_bStopRequested = true;
    if (m_bStopRequested && ignoresStop) return m_nCallsAfterStop < 20 && !Aborted();
    // False, which ends the current step, on a stop or an abort.
    return !m_bStopRequested && !Aborted();
}

// Sends rows, statuses and progresses out of range, texts without a terminator, null data, codes
// the front-end does not know, rows to delete out of range and a foreign handle, ending early as
// soon as Report returns false.
bool CSimRun::SendHostileReports() {
    // Texts that fill their whole limit without a terminator; the front-end must not read past them.
    static wchar_t unterminatedProduct[TK_MAX_PRODUCT_CHARS];
    static wchar_t unterminatedMessage[TK_MAX_MESSAGE_CHARS];
    // The fill leaves no zero anywhere in the arrays, so a reader has to stop at the limit.
    std::fill(std::begin(unterminatedProduct), std::end(unterminatedProduct), L'P');
    std::fill(std::begin(unterminatedMessage), std::end(unterminatedMessage), L'M');
    struct Bad {
        int row, status, progress;
        const wchar_t* product;
    };
    const Bad rows[] = {
        {99, TK_STATUS_FAILED, 50, nullptr},                   // no such row
        {-7, TK_STATUS_FAILED, 50, nullptr},                   // no such reference
        {0, TK_STATUS_FAILED, -5, nullptr},                    // progress below -1
        {0, TK_STATUS_FAILED, 150, nullptr},                   // progress above 100
        {1, 42, 10, nullptr},                                  // unknown status
        {1, -3, 10, nullptr},                                  // negative status
        {TK_ROW_APPEND, TK_STATUS_CHECKING, 0, unterminatedProduct},
        {TK_ROW_LAST_DOWNLOADING, TK_STATUS_FAILED, 10, nullptr},  // no row has downloaded yet
    };
    for (const Bad& bad : rows) {
        TKRowRecord record{bad.row, bad.product, bad.status, bad.progress};
        if (!Report(TK_CB_ROW, &record)) return false;
    }
    if (!Report(TK_CB_ROW, nullptr)) return false;
    if (!Report(TK_CB_MESSAGE, unterminatedMessage)) return false;
    if (!Report(TK_CB_MESSAGE, nullptr)) return false;
    if (!Report(3, AsData(12345))) return false;
    if (!Report(77, unterminatedMessage)) return false;
    if (!Report(-1, nullptr)) return false;
    if (!Report(TK_CB_DELETE_ROW, AsData(99))) return false;
    if (!Report(TK_CB_DELETE_ROW, AsData(-5))) return false;
    if (!Report(TK_CB_FINISHED + 1000, AsData(TK_FINISHED_CLOSE))) return false;
    // Not an event handle of this process.
    return Report(TK_CB_STOP_EVENT, reinterpret_cast<void*>(static_cast<INT_PTR>(0x7ffffff0)));
}

bool CSimRun::ReportRow(int row, const wchar_t* product, int status, int progress) {
    // TK_ROW_LAST_* resolves to the tracked index, which is -1 before any row downloaded or
    // installed; the local state is then left alone, but the record still goes out with the
    // reference as given.
    int index = row == TK_ROW_LAST_DOWNLOADING ? m_nLastDownloading
                : row == TK_ROW_LAST_INSTALLING ? m_nLastInstalling
                                                : row;
    // TK_STATUS_UNCHANGED leaves the local status as it is; only new statuses update it and the
    // last-row trackers.
    if (index >= 0 && index < static_cast<int>(m_rows.size()) && status != TK_STATUS_UNCHANGED) {
        m_rows[index].nStatus = status;
        if (status == TK_STATUS_DOWNLOADING) m_nLastDownloading = index;
        if (status == TK_STATUS_INSTALLING) m_nLastInstalling = index;
    }
    TKRowRecord record{row, product, status, progress};
    return Report(TK_CB_ROW, &record);
}

bool CSimRun::Pause(DWORD ms) {
    // A zero delay only polls the abort event.
    if (ms == 0) return !Aborted();
    // False when the abort event is signalled during the wait.
    if (m_hAbortEvent) return ::WaitForSingleObject(m_hAbortEvent, ms) != WAIT_OBJECT_0;
    ::Sleep(ms);
    return true;
}

bool CSimRun::RunSteps() {
    const DWORD delay = m_scenario.nDelayMs;
    if (m_scenario.bMessage && !Report(TK_CB_MESSAGE, const_cast<wchar_t*>(L"Velmora Update is checking your products.")))
        return false;
    // The window's list is cleared first and the products are appended in the order of m_rows, so
    // later reports use a row's position in m_rows as its index.
    if (!Report(TK_CB_DELETE_ROW, AsData(TK_ROW_ALL))) return false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i].nStatus = TK_STATUS_WAITING_TO_CHECK;
        if (!ReportRow(TK_ROW_APPEND, m_rows[i].strProduct.c_str(), TK_STATUS_WAITING_TO_CHECK, 0)) return false;
    }
    // Hostile reports need both m_bHostileAllowed and the "hostile" scenario.
    if (m_bHostileAllowed && m_scenario.strName == L"hostile" && !SendHostileReports()) return false;
    if (!Pause(delay)) return false;

    const bool offline = m_scenario.strName == L"offline";
    for (size_t i = 0; i < m_rows.size(); ++i) {
        int row = static_cast<int>(i);
        if (!ReportRow(row, nullptr, TK_STATUS_CHECKING, TK_PROGRESS_INDETERMINATE) || !Pause(delay)) return false;
        int status = offline ? TK_STATUS_NO_CONNECTION : m_rows[i].bUpdate ? TK_STATUS_FOUND : TK_STATUS_NO_UPDATES;
        // A product with no update shows a full bar; one with an update found, or with no
        // connection, shows an empty one.
        int progress = status == TK_STATUS_NO_UPDATES ? 100 : 0;
        if (!ReportRow(row, nullptr, status, progress)) return false;
    }

    // Offline runs skip downloading and installing altogether.
    for (size_t i = 0; i < m_rows.size() && !offline; ++i) {
        const Row& product = m_rows[i];
        int row = static_cast<int>(i);
        if (!product.bUpdate) continue;
        if (product.bSkipped) {
            // An earlier update failed: this one waits for the next run.
            if (!ReportRow(row, nullptr, TK_STATUS_SKIPPED, 0)) return false;
            continue;
        }
        if (!ReportRow(row, nullptr, TK_STATUS_DOWNLOADING, 0)) return false;
        const bool slow = m_scenario.strName == L"slow" || m_scenario.strName == L"afterstop";
        const int steps = slow ? 100 : 10;
        // With 10 steps a failing product fails at step 4, after progress 10, 20 and 30; with 100
        // steps it fails at step 40. For the others, steps + 1 is never reached.
        const int failAt = product.bFails ? steps * 4 / 10 : steps + 1;
        bool failed = false;
        for (int step = 1; step <= steps; ++step) {
            if (!Pause(delay)) return false;
            if (step == failAt) {
                failed = true;
                break;
            }
            // With 10 steps the progress goes 10, 20 and so on up to 100; with 100 steps it rises
            // by 1 each time.
            if (!ReportRow(TK_ROW_LAST_DOWNLOADING, nullptr, TK_STATUS_UNCHANGED, step * 100 / steps)) return false;
        }
        if (failed) {
            // TK_ROW_LAST_DOWNLOADING still points at this row, set when it went to downloading.
            if (!ReportRow(TK_ROW_LAST_DOWNLOADING, nullptr, TK_STATUS_FAILED, TK_PROGRESS_UNCHANGED)) return false;
            continue;
        }
        if (!ReportRow(row, nullptr, TK_STATUS_DOWNLOADED, 100) || !Pause(delay)) return false;
        if (!ReportRow(row, nullptr, TK_STATUS_INSTALLING, TK_PROGRESS_INDETERMINATE) || !Pause(delay)) return false;
        // TK_ROW_LAST_INSTALLING resolves to this row, set by the report just before.
        if (!ReportRow(TK_ROW_LAST_INSTALLING, nullptr, TK_STATUS_COMPLETE, 100)) return false;
    }
    return true;
}

void CSimRun::Finish(int flags) {
    if (m_record.pfnCallback) m_record.pfnCallback(m_record.hDialog, TK_CB_FINISHED, AsData(flags));
}

bool CSimRun::Execute() {
    bool completed = RunSteps();
    // An abort outranks everything else: no skipped rows and no finishing report are sent.
    if (Aborted()) return false;  // the caller is going away: nothing more is reported
    if (!completed) {
        // Stopped on request: what was still under way is left for the next run.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (IsFinal(m_rows[i].nStatus)) continue;
            m_rows[i].nStatus = TK_STATUS_SKIPPED;
            TKRowRecord record{static_cast<int>(i), nullptr, TK_STATUS_SKIPPED, 0};
            // The callback is called directly instead of through Report, which would refuse once a
            // stop was asked for.
            if (m_record.pfnCallback) m_record.pfnCallback(m_record.hDialog, TK_CB_ROW, &record);
        }
        // A stopped run finishes with no flags, so it asks neither to close nor to reboot.
        Finish(0);
        return false;
    }
    // With both bClose and bReboot set, the flags are TK_FINISHED_CLOSE | TK_FINISHED_REBOOT.
    int flags = 0;
    if (m_scenario.bClose) flags |= TK_FINISHED_CLOSE;
    if (m_scenario.bReboot) flags |= TK_FINISHED_REBOOT;
    Finish(flags);
    return true;
}
