#pragma once
// What the readers of one scan share: each file type read once per ProgID, each command resolved
// once, each program path probed once, each Open-With entry judged once, and the per-user FileExts
// keys known from the scan's enumeration. Several readers on several threads may use one object
// at a time: every look-up copies its result out under the lock, and an entry, once added, never
// changes (when two readers add the same entry, the first one stays; both read the same registry,
// so both hold the same result).
#include <windows.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assoc/FileExtension.h"

class CSharedReadResults {
public:
    // `everything` false: only resolved commands are remembered (the resolve cache on its own).
    explicit CSharedReadResults(bool everything) : m_bEverything(everything) {}
    CSharedReadResults(const CSharedReadResults&) = delete;
    CSharedReadResults& operator=(const CSharedReadResults&) = delete;

    bool SharesEverything() const { return m_bEverything; }

    // A resolved command: whether it reaches a program and the text it resolved to.
    struct Resolved {
        bool reaches = false;
        std::wstring text;
    };
    std::optional<Resolved> FindResolved(const std::wstring& command) const;
    void AddResolved(const std::wstring& command, Resolved resolved);

    // The reader's result for a ProgID as named, copied into `type` (verbs and texts shared, not
    // copied).
    // `brokenUnlessBelowExtension`: the type is broken exactly when no key "<ext>\<ProgID>" exists.
    bool FindType(const std::wstring& progId, CFileTypeInfo& type, bool& brokenUnlessBelowExtension) const;
    void AddType(const CFileTypeInfo& type, bool brokenUnlessBelowExtension);

    // Whether a program file exists, by lower-case path.
    std::optional<bool> FindProgram(const std::wstring& lowerPath) const;
    void AddProgram(const std::wstring& lowerPath, bool exists);

    // An Open-With list entry by executable name as stored: whether it reaches a program, its
    // command and that program.
    struct OpenWithCommand {
        bool reaches = false;
        std::wstring command;
        std::wstring program;
    };
    std::optional<OpenWithCommand> FindOpenWith(const std::wstring& exe) const;
    void AddOpenWith(const std::wstring& exe, OpenWithCommand command);

    // The complete lists of the extensions (lower case) with a per-user FileExts key and with a
    // per-user classes key; before a list is given, every extension may have such a key.
    enum class UserKeys { FileExts, Classes };
    void SetUserKeys(UserKeys which, const std::vector<std::wstring>& names);
    bool MayHaveUserKey(UserKeys which, const std::wstring& lowerExtension) const;

private:
    // A type's result; the ProgID is the map's key, and held once more as a text to share.
    struct SharedType {
        SharedVerbMap verbs;
        SharedText progId, effectiveProgId, command, programPath, defaultVerb;
        BOOL broken = 0;
        bool brokenUnlessBelowExtension = false;
    };

    const bool m_bEverything;
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    std::unordered_map<std::wstring, Resolved> m_mapResolved;
    std::unordered_map<std::wstring, SharedType> m_mapTypes;
    std::unordered_map<std::wstring, bool> m_mapProgramExists;
    std::unordered_map<std::wstring, OpenWithCommand> m_mapOpenWith;
    struct KnownKeys {
        bool known = false;
        std::unordered_set<std::wstring> names;
    };
    KnownKeys m_userKeys[2];
};
