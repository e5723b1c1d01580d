// Entry of every test program: GoogleTest with wide-character arguments.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace {

// The test runner's wrapper names a file to create as the first thing the program does: a run that
// ends without it never started, and only such a run may be started again.
void MarkStarted() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"KV_TEST_STARTED_FILE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    ::SetEnvironmentVariableW(L"KV_TEST_STARTED_FILE", nullptr);
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    MarkStarted();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The results are written; the process ends here, without the system's orderly exit. That exit
    // first stops every other thread wherever it is (the system's own helper threads included) and
    // then runs each library's detach code, which waits for good on a lock such a thread held: a
    // program that had reported all its results then never ended.
    std::fflush(stdout);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
