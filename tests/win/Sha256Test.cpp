// SHA-256 through the system's provider, against published digests.
#include <gtest/gtest.h>

#include <string>

#include "win/Sha256.h"

namespace kvtest {
namespace {

TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        win::Sha256Digest digest{};
        // Each input, the empty one included, must hash successfully before its digest is
        // compared.
        ASSERT_TRUE(win::Sha256(c.input.data(), c.input.size(), digest));
        std::string hex;
        for (BYTE b : digest) {
            static const char digits[] = "0123456789abcdef";
            // Each byte becomes two lowercase hex digits, high nibble first: 0x3F gives "3f",
            // matching the lowercase expected strings.
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        // The input's size labels a failure, since the 1000-character input is too long to print
        // usefully.
        EXPECT_EQ(hex, c.hex) << c.input.size();
    }
}

}  // namespace
}  // namespace kvtest
