// Files written without ever writing through a link, in real temporary folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "win/SafeFile.h"

namespace {

// The names in a folder, sorted.
std::vector<std::wstring> Names(const std::wstring& folder) {
    // Returns an empty list when the folder cannot be listed at all, so a missing folder compares
    // as an empty one.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        // The two navigation entries are dropped so that only real contents are compared.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // Sorted so the expectations below do not depend on the order in which the system enumerates
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

// True only for a path that exists and carries the reparse-point attribute; a missing path reads
// as no link.
bool IsLink(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

TEST(SafeFile, WritesANewFileAndReplacesAnExistingOneWithNothingLeftBeside) {
    kvtest::TempFolder folder;
    const std::wstring path = folder.File(L"report.txt");
    EXPECT_EQ(win::WriteFileSafely(path, "first"), 0u);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "first");
    // A single name shows that no temporary or backup file was left next to the target.
    EXPECT_EQ(Names(folder.Path()), std::vector<std::wstring>{L"report.txt"});

    // 3 * 1024 * 1024 + 17 = 3,145,745 bytes: over three mebibytes and not a round size, so any
    // write done in fixed-size pieces ends with a partial one.
    const std::string large(3 * 1024 * 1024 + 17, 'x');
    EXPECT_EQ(win::WriteFileSafely(path, large), 0u);
    EXPECT_EQ(kvtest::ReadFileBytes(path), large);
    // An empty write must shrink the file to nothing rather than keep the old bytes.
    EXPECT_EQ(win::WriteFileSafely(path, ""), 0u);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::wstring>{L"report.txt"});

    // Written in pieces, the file appears only when it is complete.
    win::CSafeFileWriter writer;
    ASSERT_EQ(writer.Begin(path), 0u);
    EXPECT_EQ(writer.Write("one, "), 0u);
    EXPECT_EQ(writer.Write("two"), 0u);
    // Between Begin and Commit the target still holds what the earlier empty write left.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "");
    EXPECT_EQ(writer.Commit(), 0u);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "one, two");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::wstring>{L"report.txt"});
}

TEST(SafeFile, AFailureLeavesTheTargetAsItWasAndNothingHalfWritten) {
    kvtest::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"kept.txt", "earlier");
    {
        // Abandoned before it was committed.
        win::CSafeFileWriter writer;
        // The writer goes out of scope at the closing brace without Commit, which must discard the
        // pieces written.
        ASSERT_EQ(writer.Begin(path), 0u);
        EXPECT_EQ(writer.Write("half"), 0u);
    }
    EXPECT_EQ(kvtest::ReadFileBytes(path), "earlier");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::wstring>{L"kept.txt"});

    // A folder where the file should go cannot be replaced.
    const std::wstring blocked = folder.File(L"blocked.txt");
    // A non-empty folder sits where the file would go, so the write cannot replace it.
    ASSERT_TRUE(::CreateDirectoryW(blocked.c_str(), nullptr));
    folder.WriteFile(L"blocked.txt\\inside", "inside");
    EXPECT_NE(win::WriteFileSafely(blocked, "new"), 0u);
    EXPECT_EQ(kvtest::ReadFileBytes(folder.File(L"blocked.txt\\inside")), "inside");
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::wstring>{L"blocked.txt", L"kept.txt"}));

    struct Case {
        std::wstring path;
        DWORD error;  // 0: any error
    } cases[] = {
        {folder.File(L"no such folder\\x.txt"), 0},
        {folder.File(L"kept.txt\\x.txt"), 0},
        {L"", ERROR_INVALID_NAME},
        {L"x.txt", ERROR_INVALID_NAME},
    };
    // Every case must fail; the exact code is checked only where the case names one, so the two
    // cases with 0 accept any nonzero error.
    for (const auto& c : cases) {
        const DWORD error = win::WriteFileSafely(c.path, "new");
        EXPECT_NE(error, 0u) << testing::PrintToString(c.path);
        if (c.error) {
            EXPECT_EQ(error, c.error) << testing::PrintToString(c.path);
        }
    }
    // After all the failures the earlier file and the folder's contents are unchanged.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "earlier");
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::wstring>{L"blocked.txt", L"kept.txt"}));
}

TEST(SafeFile, TheRealFolderPathIsTheFoldersOwn) {
    kvtest::TempFolder folder;
    // Starts at 1 so that the expectation below proves the call set it to 0.
    DWORD error = 1;
    const std::wstring real = win::RealFolderPath(folder.Path(), error);
    EXPECT_EQ(error, 0u);
    ASSERT_FALSE(real.empty());
    // The final path names the same folder: a file made there is found through it.
    folder.WriteFile(L"probe.txt", "probe");
    EXPECT_EQ(kvtest::ReadFileBytes(real + L"\\probe.txt"), "probe");
    // A file, not a folder, gives an empty result with ERROR_DIRECTORY.
    EXPECT_TRUE(win::RealFolderPath(folder.File(L"probe.txt"), error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(win::RealFolderPath(folder.File(L"missing"), error).empty());
    EXPECT_NE(error, 0u);
}

// Links need a system that makes them (Windows; Wine here may not): where none can be made, the
// refusal of a linked folder can only be shown on Windows.
TEST(SafeFile, ALinkedFolderIsRefusedAndALinkAtTheTargetIsReplacedNotFollowed) {
    kvtest::TempFolder folder;
    const std::wstring real = folder.File(L"real");
    ASSERT_TRUE(::CreateDirectoryW(real.c_str(), nullptr));
    const std::wstring outside = folder.WriteFile(L"outside.txt", "outside");
    const std::wstring linkedFolder = folder.File(L"linked");
    const std::wstring linkedFile = folder.File(L"real\\report.txt");
    // A link counts as made only when creation succeeded and the attribute confirms it; each check
    // below runs only for a link that exists.
    const bool folderLink = ::CreateSymbolicLinkW(linkedFolder.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                            IsLink(linkedFolder);
    const bool fileLink = ::CreateSymbolicLinkW(linkedFile.c_str(), outside.c_str(), 0) && IsLink(linkedFile);
    if (!folderLink && !fileLink) GTEST_SKIP() << "this system makes no symbolic links";
    if (folderLink) {
        EXPECT_EQ(win::WriteFileSafely(linkedFolder + L"\\report.txt", "through the link"),
                  static_cast<DWORD>(ERROR_REPARSE_POINT_ENCOUNTERED));
    }
    if (fileLink) {
        // The target path was itself a link to outside.txt; afterwards it must be an ordinary file
        // holding the new content.
        EXPECT_EQ(win::WriteFileSafely(linkedFile, "report"), 0u);
        EXPECT_FALSE(IsLink(linkedFile));
        EXPECT_EQ(kvtest::ReadFileBytes(linkedFile), "report");
    }
    // The file the link pointed at is never written, whichever links were made.
    EXPECT_EQ(kvtest::ReadFileBytes(outside), "outside");
}
