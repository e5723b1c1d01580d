#pragma once
// Which undo files the program wrote itself. The Backups folder is only a folder; what proves a
// file is the program's own is its SHA-256 digest, kept under the local machine, where only
// administrators can write: one binary value per file, named by the file's name.
#include <windows.h>

#include <string>

#include "win/Sha256.h"

class CBackupDigests {
public:
    // Below the local machine root.
    static constexpr const wchar_t* kKey = L"Software\\Velmora\\Kavendor\\Backups";

    // machineRoot: HKEY_LOCAL_MACHINE in production, a sandbox key in tests (borrowed).
    explicit CBackupDigests(HKEY machineRoot, REGSAM viewFlags = 0) : m_hMachine(machineRoot), m_viewFlags(viewFlags) {}

    // Records the digest of the file's bytes; false when it cannot be stored.
    bool Record(const std::wstring& fileName, const win::Sha256Digest& digest) const;
    // True only when a digest is recorded for the file name and it is the digest of the bytes.
    bool Matches(const std::wstring& fileName, const void* bytes, size_t size) const;

private:
    HKEY m_hMachine = nullptr;
    REGSAM m_viewFlags = 0;
};
