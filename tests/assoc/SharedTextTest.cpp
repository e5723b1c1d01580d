// The shared text that records hold their types' texts in: copies share the characters, a new
// value given to one holder never shows in another, and copies may come and go on many threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "assoc/SharedText.h"

TEST(SharedText, EmptyTextsHoldNothingAndCompareAsEmpty) {
    const SharedText none;
    const SharedText fromLiteral(L"");
    const SharedText fromString{std::wstring()};
    const SharedText fromNull(static_cast<const wchar_t*>(nullptr));
    for (const SharedText* text : {&none, &fromLiteral, &fromString, &fromNull}) {
        EXPECT_TRUE(text->empty());
        EXPECT_EQ(text->size(), 0u);
        EXPECT_EQ(text->str(), L"");
        EXPECT_STREQ(text->c_str(), L"");
        EXPECT_TRUE(*text == none);
        // Nothing to share: two empty texts are equal without holding the same block.
        EXPECT_FALSE(text->SharesWith(none));
    }
}

TEST(SharedText, CopiesShareUntilOneIsGivenAnotherValue) {
    SharedText first(std::wstring(L"\"c:\\program files\\kv\\viewer.exe\" \"%1\""));
    SharedText copy = first;
    SharedText assigned;
    assigned = copy;
    EXPECT_TRUE(copy.SharesWith(first));
    EXPECT_TRUE(assigned.SharesWith(first));

    copy = L"notepad.exe %1";
    EXPECT_EQ(copy, L"notepad.exe %1");
    EXPECT_EQ(first, L"\"c:\\program files\\kv\\viewer.exe\" \"%1\"");
    EXPECT_FALSE(copy.SharesWith(first));
    EXPECT_TRUE(assigned.SharesWith(first));

    // Equal texts read apart are equal without sharing.
    const SharedText readAgain(std::wstring(L"\"c:\\program files\\kv\\viewer.exe\" \"%1\""));
    EXPECT_TRUE(readAgain == first);
    EXPECT_FALSE(readAgain.SharesWith(first));

    // Clearing, moving away and assigning to itself leave the other holders as they were.
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
    SharedText moved = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(moved, readAgain);
    SharedText& alias = moved;
    moved = alias;
    moved = std::move(alias);
    EXPECT_EQ(moved, readAgain);
}

TEST(SharedText, ReadsAsTheStringItHolds) {
    const SharedText text(L"Applications\\kvtool.exe");
    const std::wstring& asString = text;
    EXPECT_EQ(asString, L"Applications\\kvtool.exe");
    EXPECT_EQ(text.str().find(L"\\"), 12u);
    EXPECT_EQ(L"[" + text + L"]", L"[Applications\\kvtool.exe]");
    EXPECT_EQ(text + L'!', L"Applications\\kvtool.exe!");
    EXPECT_EQ(std::wstring_view(text).size(), text.size());
    EXPECT_FALSE(text == L"applications\\kvtool.exe");
}

// Readers of a scan copy the texts of shared types on several threads while others drop theirs.
TEST(SharedText, CopiesMadeAndDroppedOnManyThreadsLeaveTheTextIntact) {
    const std::wstring value = L"c:\\program files\\kv\\a program with a long path\\viewer.exe";
    SharedText original(value);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&original] {
            std::vector<SharedText> held;
            for (int i = 0; i < 20000; ++i) {
                held.push_back(original);
                if (held.size() > 64) held.erase(held.begin(), held.begin() + 32);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(original.str(), value);
    SharedText last = original;
    original.clear();
    EXPECT_EQ(last.str(), value);
}
