/*
 * Failures are reported in one place: ReportFailure can write a trace line to the debugger and
 * passes each failure to the single observer that ScopedFailureWatch installs, leaving the
 * caller's last-error value as it found it. ReportCaughtException must run inside a catch block,
 * because it rethrows the current exception to sort it into out of memory, a standard exception or
 * an unknown one.
 */
#include "win/Result.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>

namespace win {
namespace {

// The watch is read on every failure from any thread and changed only by tests; the lock keeps a
// watch from ending while an observer still runs.
SRWLOCK g_watchLock = SRWLOCK_INIT;
FailureObserver g_observer = nullptr;
void* g_observerContext = nullptr;

#ifdef KV_FAILURE_TRACE
const char* KindText(FailureKind kind) {
    switch (kind) {
        case FailureKind::OutOfMemory: return "out of memory";
        case FailureKind::Exception: return "exception";
        case FailureKind::Win32Bool: return "call failed";
        case FailureKind::Win32Error: return "error returned";
        case FailureKind::Condition: return "condition";
    }
    return "failure";
}
#endif

}  // namespace

unsigned long LastErrorForFailure() noexcept { return ::GetLastError(); }

void ReportFailure(const Failure& failure) noexcept {
    // Saved first because the trace and lock calls may change it, and restored at the end so the
    // reporting code still sees its own error.
    const DWORD lastError = ::GetLastError();
#ifdef KV_FAILURE_TRACE
    char line[768];
    // Lines longer than the buffer are cut off, and a null expression prints as empty text.
    std::snprintf(line, sizeof line, "Kavendor failure: %s(%d): %s: %s [%lu]\n", failure.file, failure.line,
                  KindText(failure.kind), failure.expression ? failure.expression : "", failure.code);
    ::OutputDebugStringA(line);
#endif
    ::AcquireSRWLockShared(&g_watchLock);
    if (g_observer) g_observer(failure, g_observerContext);
    ::ReleaseSRWLockShared(&g_watchLock);
    ::SetLastError(lastError);
}

void ReportCaughtException(const char* file, int line) noexcept {
    Failure failure{file, line, "unknown exception", FailureKind::Exception, 0};
    try {
        // With no exception being handled, this rethrow would call std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        failure.expression = "std::bad_alloc";
        failure.kind = FailureKind::OutOfMemory;
        failure.code = ERROR_OUTOFMEMORY;
    } catch (const std::exception& e) {
        failure.expression = e.what();
    } catch (...) {
    }
    ReportFailure(failure);
}

// Only one watch is active at a time: a new watch replaces the current observer, and destroying
// any watch clears it, even one that was already replaced.
ScopedFailureWatch::ScopedFailureWatch(FailureObserver observer, void* context) noexcept {
    ::AcquireSRWLockExclusive(&g_watchLock);
    g_observer = observer;
    g_observerContext = context;
    ::ReleaseSRWLockExclusive(&g_watchLock);
}

ScopedFailureWatch::~ScopedFailureWatch() {
    ::AcquireSRWLockExclusive(&g_watchLock);
    g_observer = nullptr;
    g_observerContext = nullptr;
    ::ReleaseSRWLockExclusive(&g_watchLock);
}

}  // namespace win
