#pragma once
// Reads a snapshot written by "-snapshot" back into plain records. A snapshot file is hostile
// input: anything that is not exactly the format is refused with a reason, and nothing is ever
// written.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Limits of what a snapshot may hold.
inline constexpr unsigned long long kMaxSnapshotBytes = 64ull * 1024 * 1024;
inline constexpr size_t kMaxSnapshotKeyNameChars = 255;  // a registry key name
inline constexpr size_t kMaxSnapshotTextChars = 32767;   // a command line or a long path
inline constexpr int kSnapshotVersion = 1;

struct KVSnapshotVerb {
    std::wstring name;
    std::wstring command;
    std::wstring program;
    bool operator==(const KVSnapshotVerb&) const = default;
};

// One file type; `present` is false for null (the extension has no such type).
struct KVSnapshotType {
    bool present = false;
    std::wstring progId;
    std::wstring effectiveProgId;
    std::wstring defaultVerb;
    std::wstring command;
    std::wstring program;
    bool broken = false;
    std::vector<KVSnapshotVerb> verbs;
    bool operator==(const KVSnapshotType&) const = default;
};

struct KVSnapshotExtension {
    std::wstring extension;
    unsigned problems = 0;
    bool noOpen = false;
    std::wstring program;
    KVSnapshotType classesDefault;
    KVSnapshotType userChoice;
    std::vector<std::wstring> classesOpenWith;
    std::vector<std::wstring> userOpenWith;
    bool operator==(const KVSnapshotExtension&) const = default;
};

struct KVSnapshot {
    int version = 0;
    std::wstring created;
    std::vector<KVSnapshotExtension> extensions;
};

struct KVSnapshotRead {
    bool ok = false;
    std::wstring error;  // why the snapshot was refused; empty when it was read
    KVSnapshot snapshot;
};

// Parses the bytes of a snapshot file.
KVSnapshotRead ParseSnapshot(std::string_view bytes);
// Reads and parses the file (opened for reading only; larger than the limit is refused unread).
KVSnapshotRead ReadSnapshotFile(const std::wstring& path);
