/*
 * Computes SHA-256 through CNG: it opens the provider, creates a hash object, feeds the data in
 * pieces and finishes into a 32-byte array. UniqueHandle closes both handles on every return path,
 * and the caller's digest is written only on success.
 */
#include "win/Sha256.h"

#include <bcrypt.h>

#include "win/UniqueHandle.h"

namespace win {
namespace {

struct AlgorithmTraits {
    using type = BCRYPT_ALG_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashTraits {
    using type = BCRYPT_HASH_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::BCryptDestroyHash(h); }
};

// An NTSTATUS counts as success when it is not negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool Sha256(const void* data, size_t size, Sha256Digest& digest) {
    UniqueHandle<AlgorithmTraits> algorithm;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    // Declared after the algorithm, so it is destroyed first; the hash object belongs to that
    // provider.
    UniqueHandle<HashTraits> hash;
    if (!Succeeded(::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0))) return false;
    // In pieces, so no length can overflow the provider's 32-bit count.
    const BYTE* bytes = static_cast<const BYTE*>(data);
    size_t left = size;
    // Three gibibytes go in as three 1 GiB pieces. Zero bytes skip the loop and yield the
    // empty-input digest. The const_cast is needed because BCryptHashData takes a non-const
    // pointer but only reads the data.
    while (left > 0) {
        const ULONG chunk = static_cast<ULONG>(left > (1u << 30) ? (1u << 30) : left);
        if (!Succeeded(::BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes), chunk, 0))) return false;
        bytes += chunk;
        left -= chunk;
    }
    Sha256Digest result{};
    if (!Succeeded(::BCryptFinishHash(hash.get(), result.data(), static_cast<ULONG>(result.size()), 0))) return false;
    digest = result;
    return true;
}

}  // namespace win
