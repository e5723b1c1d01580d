/*
 * Stores and checks SHA-256 digests of undo files as binary values below one machine key, one
 * value per file name. Without a machine root or a file name, both methods answer false.
 */
#include "engine/BackupDigests.h"

#include <algorithm>

#include "win/RegKey.h"

bool CBackupDigests::Record(const std::wstring& fileName, const win::Sha256Digest& digest) const {
    if (!m_hMachine || fileName.empty()) return false;
    win::RegKey key;
    // The key is created on the first record, and the view flags choose the registry view.
    if (key.Create(m_hMachine, kKey, KEY_SET_VALUE | m_viewFlags) != ERROR_SUCCESS) return false;
    return key.WriteBinary(fileName.c_str(), digest.data(), static_cast<DWORD>(digest.size())) == ERROR_SUCCESS;
}

bool CBackupDigests::Matches(const std::wstring& fileName, const void* bytes, size_t size) const {
    if (!m_hMachine || fileName.empty()) return false;
    win::RegKey key;
    if (key.Open(m_hMachine, kKey, KEY_QUERY_VALUE | m_viewFlags) != ERROR_SUCCESS) return false;
    auto recorded = key.ReadBinary(fileName.c_str());
    // A recorded value of the wrong length never matches, and this check is what keeps std::equal
    // below from reading past its end.
    if (!recorded || recorded->size() != win::Sha256Digest{}.size()) return false;
    win::Sha256Digest actual{};
    if (!win::Sha256(bytes, size, actual)) return false;
    // Digests are public knowledge; no need for a constant-time comparison.
    return std::equal(actual.begin(), actual.end(), recorded->begin());
}
