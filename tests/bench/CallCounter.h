#pragma once
// Counts the registry and file-system calls this process makes, at the level where each one is a
// round trip to the kernel (on Wine: to the Wine server): the ntdll calls behind RegOpenKeyExW,
// RegQueryValueExW, GetFileAttributesW and friends, whoever makes them (our code or the shell's
// AssocQueryStringW). Installed by patching the import tables of every module loaded when Install
// runs, so it counts without changing the code under test. For benchmarks only, 64-bit only (the
// forwarding hooks rely on the x64 calling convention); elsewhere Install returns false.
#include <cstdint>
#include <string>

namespace kvbench {

struct CallCounts {
    uint64_t keyOpens = 0;      // NtOpenKey, NtOpenKeyEx, NtCreateKey
    uint64_t valueQueries = 0;  // NtQueryValueKey
    uint64_t enumerations = 0;  // NtEnumerateKey, NtEnumerateValueKey
    uint64_t keyQueries = 0;    // NtQueryKey (RegQueryInfoKeyW)
    uint64_t closes = 0;        // NtClose (of any handle)
    uint64_t fileProbes = 0;    // NtQueryAttributesFile, NtQueryFullAttributesFile, NtOpenFile, NtCreateFile,
                                // NtQueryDirectoryFile

    uint64_t Registry() const { return keyOpens + valueQueries + enumerations + keyQueries; }
    CallCounts operator-(const CallCounts& other) const;
    // "registry R (opens O, values V, enumerations E, key info K), closes C, file probes F" per unit.
    std::wstring Describe(double units) const;
};

class CCallCounter {
public:
    // Patches the import tables of every module loaded now (again for modules loaded since an
    // earlier call); true when counting works in this process.
    static bool Install();
    static CallCounts Snapshot();
};

}  // namespace kvbench
