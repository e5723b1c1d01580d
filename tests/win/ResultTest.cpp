// The failure trace: every failure macro reaches one function with where and what failed, the
// caller still gets its fallback, and a watch sees failures from any thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/FailureLog.h"
#include "win/Result.h"

namespace {

// Fails like a Win32 call, false with the last error set, which the BOOL macro records as the
// failure's code.
bool FailingBoolCall() {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

int g_boolFailureLine = 0;
int ThroughBool() {
    // The failure is recorded at the macro's own line, the next one, so the test can check the
    // reported line.
    g_boolFailureLine = __LINE__ + 1;
    KV_RETURN_IF_WIN32_BOOL_FALSE(FailingBoolCall(), -1);
    return 1;
}
int ThroughError(LONG error) {
    KV_RETURN_IF_WIN32_ERROR(error, -2);
    return 2;
}
int ThroughCondition(bool stop) {
    KV_RETURN_IF(stop, -3);
    return 3;
}
// Throws any value so KV_CATCH_RETURN can be seen sorting it: bad_alloc, a std::exception with its
// message, or anything else.
template <typename Thrown>
int ThroughCatch(Thrown thrown) {
    try {
        throw thrown;
    }
    KV_CATCH_RETURN(-4)
}

}  // namespace

TEST(FailureTrace, EachFailureNamesWhereAndWhatAndTheCallerGetsItsFallback) {
    kvtest::FailureLog log;

    ::SetLastError(0);
    EXPECT_EQ(ThroughBool(), -1);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the trace keeps the caller's last error";
    EXPECT_EQ(ThroughError(ERROR_FILE_NOT_FOUND), -2);
    EXPECT_EQ(ThroughCondition(true), -3);
    EXPECT_EQ(ThroughCatch(std::bad_alloc()), -4);
    EXPECT_EQ(ThroughCatch(std::runtime_error("disk on fire")), -4);
    EXPECT_EQ(ThroughCatch(42), -4);

    struct Expected {
        win::FailureKind kind;
        const char* expression;
        unsigned long code;
    };
    // In report order: the macro argument's text, the last error, the given error or the
    // out-of-memory code, and 0 when there is none; a thrown int is named "unknown exception".
    const Expected expected[] = {
        {win::FailureKind::Win32Bool, "FailingBoolCall()", ERROR_ACCESS_DENIED},
        {win::FailureKind::Win32Error, "error", ERROR_FILE_NOT_FOUND},
        {win::FailureKind::Condition, "stop", 0},
        {win::FailureKind::OutOfMemory, "std::bad_alloc", ERROR_OUTOFMEMORY},
        {win::FailureKind::Exception, "disk on fire", 0},
        {win::FailureKind::Exception, "unknown exception", 0},
    };
    const auto seen = log.Failures();
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, expected[i].kind);
        EXPECT_EQ(seen[i].expression, expected[i].expression);
        EXPECT_EQ(seen[i].code, expected[i].code);
        // A substring check, as the recorded path may be longer than the file name.
        EXPECT_NE(seen[i].file.find("ResultTest.cpp"), std::string::npos) << seen[i].file;
    }
    EXPECT_EQ(seen[0].line, g_boolFailureLine);
}

TEST(FailureTrace, SuccessTakesNoFailurePathAndAWatchEndsCleanly) {
    {
        kvtest::FailureLog log;
        EXPECT_EQ(ThroughError(ERROR_SUCCESS), 2);
        EXPECT_EQ(ThroughCondition(false), 3);
        EXPECT_TRUE(log.Failures().empty()) << log.Describe();
    }
    // Static so the lambda needs no capture; the watch takes a callback and a context pointer,
    // here null.
    static std::atomic<int> calls{0};
    {
        win::ScopedFailureWatch watch([](const win::Failure&, void*) { ++calls; }, nullptr);
        EXPECT_EQ(ThroughCondition(true), -3);
    }
    // After the watch has ended a failure is still handled, and nobody is called.
    EXPECT_EQ(ThroughCondition(true), -3);
    // Exactly one call: the failure inside the watch's scope.
    EXPECT_EQ(calls.load(), 1);
}

TEST(FailureTrace, FailuresOnOtherThreadsReachTheWatch) {
    // Four threads each throw 50 bad_alloc values through KV_CATCH_RETURN; all 200 must reach the
    // log, none lost to concurrent reporting.
    kvtest::FailureLog log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 50; ++j) ThroughCatch(std::bad_alloc());
        });
    for (auto& thread : threads) thread.join();
    const auto seen = log.Failures();
    EXPECT_EQ(seen.size(), 200u);
    for (const auto& failure : seen) EXPECT_EQ(failure.kind, win::FailureKind::OutOfMemory);
}
