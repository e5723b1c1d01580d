#pragma once
// SHA-256 through the system's CNG provider (bcrypt).
#include <windows.h>

#include <array>
#include <cstddef>

namespace win {

using Sha256Digest = std::array<BYTE, 32>;

// The digest of the bytes; false when the provider fails.
bool Sha256(const void* data, size_t size, Sha256Digest& digest);

}  // namespace win
