/*
 * Counts the registry and file calls this process makes into ntdll by pointing the import-table
 * slots of loaded modules at forwarders that bump an atomic counter and then call the real
 * function. Install looks up each target's address in ntdll, builds one forwarder per target at
 * compile time, loads the shell modules and patches the modules loaded so far. Snapshot reads the
 * counters. Subtracting an earlier snapshot from a later one gives the calls made in between, and
 * Describe shows that difference per unit of work. Builds that are not 64-bit only return false
 * from Install, so the counters stay at zero.
 */
#include "tests/bench/CallCounter.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwchar>
#include <utility>
#include <vector>

namespace kvbench {

namespace {

// KindCount sizes the counter array. Several targets share one kind, so NtOpenKey, NtOpenKeyEx and
// NtCreateKey all add to the key-open count.
enum Kind { KeyOpen, ValueQuery, Enumeration, KeyQuery, Close, FileProbe, KindCount };

// Relaxed increments are enough, since only the totals are read and no other data is ordered by
// them.
std::atomic<uint64_t> g_counts[KindCount];

#if defined(_WIN64)

// Every hooked function takes at most 11 arguments, all passed as integers or pointers; under the
// x64 convention a forwarder with more parameters passes the unused ones on untouched.
using Generic = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              uintptr_t, uintptr_t, uintptr_t, uintptr_t);

struct Target {
    const char* name;
    Kind kind;
    void* original;
};

// Install fills in original. An entry whose name ntdll does not export stays null, and PatchModule
// skips it.
Target g_targets[] = {
    {"NtOpenKey", KeyOpen, nullptr},
    {"NtOpenKeyEx", KeyOpen, nullptr},
    {"NtCreateKey", KeyOpen, nullptr},
    {"NtQueryValueKey", ValueQuery, nullptr},
    {"NtEnumerateKey", Enumeration, nullptr},
    {"NtEnumerateValueKey", Enumeration, nullptr},
    {"NtQueryKey", KeyQuery, nullptr},
    {"NtClose", Close, nullptr},
    {"NtQueryAttributesFile", FileProbe, nullptr},
    {"NtQueryFullAttributesFile", FileProbe, nullptr},
    {"NtOpenFile", FileProbe, nullptr},
    {"NtCreateFile", FileProbe, nullptr},
    {"NtQueryDirectoryFile", FileProbe, nullptr},
};
constexpr size_t kTargetCount = sizeof g_targets / sizeof g_targets[0];

// Hook<I> finds its target through the template index alone, so each forwarder needs no state at
// run time. It passes all twelve integers on unchanged.
template <size_t I>
uintptr_t Hook(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f, uintptr_t g, uintptr_t h,
               uintptr_t i, uintptr_t j, uintptr_t k, uintptr_t l) {
    g_counts[g_targets[I].kind].fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<Generic>(g_targets[I].original)(a, b, c, d, e, f, g, h, i, j, k, l);
}

template <size_t... I>
constexpr auto MakeHooks(std::index_sequence<I...>) {
    return std::array<Generic, sizeof...(I)>{&Hook<I>...};
}

// Walks each import descriptor's address slots (FirstThunk) and replaces every slot that holds a
// target's resolved address. A module without valid DOS and NT signatures or without an import
// directory is left as it is.
void PatchModule(HMODULE module, const std::array<Generic, kTargetCount>& hooks) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress || !dir.Size) return;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        for (auto* slot = reinterpret_cast<void**>(base + desc->FirstThunk); *slot; ++slot) {
            for (size_t t = 0; t < kTargetCount; ++t) {
                // Slots are matched by resolved address, so the import names are never read.
                if (!g_targets[t].original || *slot != g_targets[t].original) continue;
                DWORD old = 0;
                // The slot is made writable for the swap and then given back its old protection.
                // If unprotecting fails, the slot keeps the original address.
                if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) break;
                *slot = reinterpret_cast<void*>(hooks[t]);
                ::VirtualProtect(slot, sizeof *slot, old, &old);
                break;
            }
        }
    }
}

#endif

}  // namespace

CallCounts CallCounts::operator-(const CallCounts& other) const {
    CallCounts d;
    d.keyOpens = keyOpens - other.keyOpens;
    d.valueQueries = valueQueries - other.valueQueries;
    d.enumerations = enumerations - other.enumerations;
    d.keyQueries = keyQueries - other.keyQueries;
    d.closes = closes - other.closes;
    d.fileProbes = fileProbes - other.fileProbes;
    return d;
}

std::wstring CallCounts::Describe(double units) const {
    // Units at or below zero count as one. For example, 1200 key opens with units 100 print as
    // 12.00.
    if (units <= 0) units = 1;
    wchar_t text[256];
    swprintf(text, 256,
             L"registry %.2f (opens %.2f, values %.2f, enumerations %.2f, key info %.2f), closes %.2f, file probes %.2f",
             Registry() / units, keyOpens / units, valueQueries / units, enumerations / units, keyQueries / units,
             closes / units, fileProbes / units);
    return text;
}

bool CCallCounter::Install() {
#if defined(_WIN64)
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    for (auto& target : g_targets)
        target.original = reinterpret_cast<void*>(::GetProcAddress(ntdll, target.name));
    // Being static, the forwarder array is built once and outlives Install.
    static const auto hooks = MakeHooks(std::make_index_sequence<kTargetCount>{});
    // The shell's modules must be loaded before their tables can be patched.
    ::LoadLibraryW(L"shlwapi.dll");
    ::LoadLibraryW(L"shell32.dll");
    // Room for 1024 handles. needed reports the bytes for all modules, and the resize keeps only
    // the filled handles without ever growing past 1024.
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                              &needed))
        return false;
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE module : modules)
        if (module != ntdll) PatchModule(module, hooks);
    return true;
#else
    return false;
#endif
}

CallCounts CCallCounter::Snapshot() {
    CallCounts c;
    c.keyOpens = g_counts[KeyOpen].load();
    c.valueQueries = g_counts[ValueQuery].load();
    c.enumerations = g_counts[Enumeration].load();
    c.keyQueries = g_counts[KeyQuery].load();
    c.closes = g_counts[Close].load();
    c.fileProbes = g_counts[FileProbe].load();
    return c;
}

}  // namespace kvbench
