#pragma once
// The undo files of the databases' "Backups" folder: listing them for the user (newest first,
// with the time each was saved and the extensions it covers) and putting the registry back to
// what one of them holds.
//
// A file is read once, completely, and checked before anything is written: its digest must be
// the one the program recorded when it wrote the file (CBackupDigests), it must be a .reg file as
// CRegBackup writes it, and every key and value it names must be of the few kinds the program
// ever saves (CheckAllowed). The bytes checked are the bytes parsed. A file that fails any check
// is refused as a whole; anyone may drop a file in the folder, but only administrators can record
// a digest. While the registry is written, the state of everything the file touches is held in
// memory, so a write that fails half-way puts back what had been changed so far.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/EngineEnvironment.h"

// History line of a restore; %s is the time the undo file was saved.
inline constexpr const wchar_t* KV_HISTORY_BACKUP_RESTORED =
    L"Backup restored:  Kavendor restored the associations saved on %s";

struct KVUndoFile {
    std::wstring strPath;
    SYSTEMTIME savedAt{};                  // local time
    std::wstring strKind;                  // "repair", "change", or the file's own tag
    int nSequence = 1;                     // n of " (n)": files saved in the same millisecond
    std::vector<std::wstring> extensions;  // ".txt" ..., sorted, each once
    bool bReadable = false;                // false: damaged (it cannot be restored)
    // False: its digest is missing or wrong, or it names a key the program never saves; it is
    // shown as not made by Kavendor and cannot be restored.
    bool bMadeByKavendor = false;
    std::wstring strRefusedKey;            // the key that was refused, when that was the reason

    bool CanRestore() const { return bReadable && bMadeByKavendor; }
};

enum class KVRestoreResult {
    Restored,
    FileMissing,  // the file is gone (or cannot be opened)
    FileDamaged,  // not an undo file of this program, or cut short
    WriteFailed,  // the registry refused a write; what had been written was put back
    Busy,         // a scan or repair is running
    NotMadeByKavendor,  // no digest of the program's own matches the file
    KeyRefused,         // it names a key or value an undo file may not touch
};

// One change the file makes, in file order.
struct KVUndoOperation {
    enum Kind { DeleteKey, CreateKey, SetValue, DeleteValue };
    Kind kind = CreateKey;
    int root = 0;              // index into the roots the file was read against
    std::wstring strSubKey;    // below the root, never empty
    std::wstring strName;      // value name; empty is the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class CUndoFiles {
public:
    explicit CUndoFiles(const CEngineEnvironment& env);

    // Every undo file of the folder, newest first.
    std::vector<KVUndoFile> List() const;
    // Reads one file as List() describes it.
    KVUndoFile Describe(const std::wstring& path) const;

    // Writes what the file holds into the registry; on success adds the history line and tells
    // the shell once. Nothing is written for a missing, damaged, foreign or refused file;
    // pRefusedKey receives the key that was refused.
    KVRestoreResult Restore(const KVUndoFile& file, std::wstring* pRefusedKey = nullptr) const;

    // Reads the text of a .reg file as CRegBackup writes it; false (and no operations) for
    // anything else. rootNames are the registry names of the roots, longest match wins.
    static bool Parse(const std::wstring& text, const std::vector<std::wstring>& rootNames,
                      std::vector<KVUndoOperation>& operations);
    // The fixed list of what an undo file may touch, for operations parsed against
    // {classes root, current user}: an extension's key and its values (classes root and per-user
    // classes), its "OpenWithProgIDs", the program's own file types ("Kavendor.txt.Filetype" and
    // below, verbs and commands included), and the per-user FileExts\<ext> keys (the key itself,
    // "OpenWithProgIDs", "UserChoice", "UserChoiceLatest" and its "ProgId"). Values only of the
    // types these keys hold. False, with the first refused key in full, for anything else.
    static bool CheckAllowed(const std::vector<KVUndoOperation>& operations, const std::vector<std::wstring>& rootNames,
                             std::wstring& refusedKey);
    // "2026-12-11 09:45:12"
    static std::wstring FormatSavedAt(const SYSTEMTIME& time);

private:
    std::vector<RegBackupRoot> Roots() const;
    std::vector<std::wstring> RootNames() const;
    bool Apply(const std::vector<KVUndoOperation>& operations, const std::vector<RegBackupRoot>& roots,
               REGSAM view, bool stopOnFailure) const;

    CEngineEnvironment m_env;
};
