#pragma once
// One idiom for "this failed, carry on". Each failure path names itself through a macro below, so
// that every failure reaches ReportFailure with the file, the line and the failed expression; the
// caller then goes on with its fallback exactly as before.
//
//   try { ... } KV_CATCH_RETURN(false)          a caught exception, then return false
//   try { ... } KV_CATCH_LOG()                  a caught exception, then carry on
//   catch (...) { KV_LOG_CAUGHT(); cleanup; }   the same inside a catch clause of one's own
//   KV_RETURN_IF_WIN32_BOOL_FALSE(call, value)  a BOOL call that failed (GetLastError is kept)
//   KV_RETURN_IF_WIN32_ERROR(call, value)       a call that returned a Win32 error code
//   KV_RETURN_IF(condition, value)              any other failed condition
//   KV_LOG_IF(condition)                        a failed condition the caller handles itself
//   KV_LOG_WIN32_ERROR(error)                   a Win32 error the caller handles itself
//
// Trees built for tests or debugging write each failure to the debugger output (under Wine:
// WINEDEBUG=+debugstr); shipped programs write nothing. A test can watch failures with
// ScopedFailureWatch, for example to show that a scenario took no failure path.

namespace win {

enum class FailureKind {
    OutOfMemory,     // std::bad_alloc was caught
    Exception,       // another exception was caught
    Win32Bool,       // a BOOL call returned FALSE; code is GetLastError()
    Win32Error,      // a call returned a Win32 error; code is that error
    Condition,       // a condition said the work cannot go on
};

struct Failure {
    const char* file;
    int line;
    const char* expression;  // the failed call or condition; for exceptions, the exception's text
    FailureKind kind;
    unsigned long code;  // the Win32 error where there is one, else 0
};

// Every failure ends here. Never throws and keeps the thread's last error.
void ReportFailure(const Failure& failure) noexcept;
// Called inside a catch clause: names the exception being handled and reports it.
void ReportCaughtException(const char* file, int line) noexcept;

// While a watch lives, every failure of the process (from any thread) is also passed to it. One
// watch at a time; the observer must not block, and runs on the failing thread.
using FailureObserver = void (*)(const Failure& failure, void* context);
class ScopedFailureWatch {
public:
    ScopedFailureWatch(FailureObserver observer, void* context) noexcept;
    ~ScopedFailureWatch();
    ScopedFailureWatch(const ScopedFailureWatch&) = delete;
    ScopedFailureWatch& operator=(const ScopedFailureWatch&) = delete;
};

unsigned long LastErrorForFailure() noexcept;

}  // namespace win

#define KV_LOG_CAUGHT() ::win::ReportCaughtException(__FILE__, __LINE__)

#define KV_CATCH_LOG()    \
    catch (...) {         \
        KV_LOG_CAUGHT();  \
    }

#define KV_CATCH_RETURN(...) \
    catch (...) {            \
        KV_LOG_CAUGHT();     \
        return __VA_ARGS__;  \
    }

#define KV_RETURN_IF_WIN32_BOOL_FALSE(call, ...)                                                  \
    do {                                                                                          \
        if (!(call)) {                                                                            \
            ::win::ReportFailure({__FILE__, __LINE__, #call, ::win::FailureKind::Win32Bool,       \
                                  ::win::LastErrorForFailure()});                                 \
            return __VA_ARGS__;                                                                   \
        }                                                                                         \
    } while (0)

#define KV_RETURN_IF_WIN32_ERROR(call, ...)                                                       \
    do {                                                                                          \
        const long kvError_ = static_cast<long>(call);                                            \
        if (kvError_ != 0) {                                                                      \
            ::win::ReportFailure({__FILE__, __LINE__, #call, ::win::FailureKind::Win32Error,      \
                                  static_cast<unsigned long>(kvError_)});                         \
            return __VA_ARGS__;                                                                   \
        }                                                                                         \
    } while (0)

#define KV_RETURN_IF(condition, ...)                                                              \
    do {                                                                                          \
        if (condition) {                                                                          \
            ::win::ReportFailure({__FILE__, __LINE__, #condition, ::win::FailureKind::Condition, 0}); \
            return __VA_ARGS__;                                                                   \
        }                                                                                         \
    } while (0)

// Reports a failed condition where the caller carries on rather than returns.
#define KV_LOG_IF(condition)                                                                      \
    ((condition) ? (::win::ReportFailure({__FILE__, __LINE__, #condition,                         \
                                          ::win::FailureKind::Condition, 0}),                     \
                    true)                                                                         \
                 : false)

#define KV_LOG_WIN32_ERROR(error)                                                                 \
    ::win::ReportFailure({__FILE__, __LINE__, #error, ::win::FailureKind::Win32Error,             \
                          static_cast<unsigned long>(error)})
