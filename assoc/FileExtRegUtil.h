#pragma once
// Registry access of the association model, and the reader built on it.
//
// Every worker creates its own CFileExtRegUtil; it is cheap and holds no open keys between calls.
// Under WOW64 every open and create carries KEY_WOW64_64KEY, so a 32-bit build always sees and
// changes the 64-bit registry. The roots and the platform facts are supplied by the caller
// (production defaults: the predefined keys and what the running system reports), so tests can
// sandbox the registry and force the WOW64, legacy-shell and protected-choice paths.
//
// Nothing here reports an error code or throws: a key that does not open, a value that is missing
// or unreadable gives the empty text, an empty list or false. Registry data of any type and size
// is read safely (text up to the first zero character or the end of the data).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "assoc/FileExtension.h"
#include "assoc/SharedReadResults.h"
#include "win/RegKey.h"
#include "win/RegistryRoots.h"

// Base access masks; Mask() adds the 64-bit view flag under WOW64.
enum : REGSAM {
    KV_MASK_READ = KEY_READ,                                         // 0x20019 reads, enumeration, existence
    KV_MASK_SET_VALUE = KEY_SET_VALUE,                               // 0x00002
    KV_MASK_SET_VALUE_CREATE = KEY_SET_VALUE | KEY_CREATE_SUB_KEY,   // 0x00006 create a key to write a value
    KV_MASK_READ_SET_VALUE = KEY_READ | KEY_SET_VALUE,               // 0x2001B
    KV_MASK_READ_SET_VALUE_CREATE = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,  // 0x2001F
    KV_MASK_ALL_ACCESS = KEY_ALL_ACCESS,                             // 0xF003F
};

// The per-user Explorer data of every extension.
inline constexpr const wchar_t* KV_FILEEXTS_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
inline constexpr const wchar_t* KV_APP_PATHS_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// The per-user classes below the current user: consulted before the machine-wide classes.
inline constexpr const wchar_t* KV_USER_CLASSES_KEY = L"Software\\Classes";
// Subkeys of an extension's FileExts key that hold the per-user choice on later systems.
inline constexpr const wchar_t* KV_USER_CHOICE = L"UserChoice";
inline constexpr const wchar_t* KV_USER_CHOICE_LATEST = L"UserChoiceLatest";

using PFN_WOW64_DISABLE_REDIRECTION = BOOL(WINAPI*)(PVOID* oldValue);
using PFN_WOW64_REVERT_REDIRECTION = BOOL(WINAPI*)(PVOID oldValue);

// What the running system is, as far as the association code cares.
struct AssocPlatform {
    BOOL bWow64 = 0;                // 32-bit process on 64-bit Windows
    BOOL bLegacyShell = 0;          // NT family, major version 5 or lower: the choice lives in the FileExts key itself
    // Windows 8 (6.2) and later: the per-user choice carries a hash the system checks, so the
    // program never writes it; it removes the choice and writes the per-user classes default.
    BOOL bProtectedUserChoice = 0;
    PFN_WOW64_DISABLE_REDIRECTION pfnDisableRedirection = nullptr;
    PFN_WOW64_REVERT_REDIRECTION pfnRevertRedirection = nullptr;

    // The facts of the running system: IsWow64Process, GetVersionExW and the two redirection
    // functions, all looked up in kernel32 at run time.
    static AssocPlatform Detect();
};

// A name from the registry or the user that may stand as one key name: not empty, at most 255
// characters, no backslash and no control character.
bool IsSafeKeyName(const std::wstring& name);

class CFileExtRegUtil {
public:
    // Production: the predefined roots and the running system's facts.
    CFileExtRegUtil();
    explicit CFileExtRegUtil(const win::RegistryRoots& roots);
    CFileExtRegUtil(const win::RegistryRoots& roots, const AssocPlatform& platform);
    virtual ~CFileExtRegUtil() = default;

    // Platform facts; set by the constructor and never changed afterwards.
    BOOL m_bWow64 = 0;
    BOOL m_bLegacyShell = 0;
    BOOL m_bProtectedUserChoice = 0;
    PFN_WOW64_DISABLE_REDIRECTION m_pfnDisableRedirection = nullptr;
    PFN_WOW64_REVERT_REDIRECTION m_pfnRevertRedirection = nullptr;

    const win::RegistryRoots& Roots() const { return m_roots; }
    HKEY ClassesRoot() const { return m_roots.classesRoot; }
    HKEY CurrentUser() const { return m_roots.currentUser; }
    HKEY LocalMachine() const { return m_roots.localMachine; }

    // ---- Thin key operations with the right view (for the write operations of the repair and
    // the extension manager). ----
    REGSAM Mask(REGSAM base) const { return m_bWow64 ? (base | KEY_WOW64_64KEY) : base; }
    // RegOpenKeyExW with Mask(base); false when the key is missing or access is denied.
    bool OpenKey(HKEY root, const std::wstring& subKey, REGSAM base, win::RegKey& key) const;
    // RegCreateKeyExW with Mask(base), creating missing intermediate keys.
    bool CreateKey(HKEY root, const std::wstring& subKey, REGSAM base, win::RegKey& key) const;
    // Removes a key without subkeys, in the same view as every open.
    bool DeleteKey(HKEY parent, const std::wstring& subKey) const;
    bool KeyExists(HKEY root, const std::wstring& subKey) const;
    // Any value of an open key as text (null name: the default value); false when it is missing
    // or unreadable, and `text` is then left as it was.
    // `status` receives the result of the first query (ERROR_FILE_NOT_FOUND: no such value).
    static bool QueryText(HKEY key, const wchar_t* name, std::wstring& text, DWORD* type = nullptr,
                          LONG* status = nullptr);

    // ---- Primitives ----
    // True when the key opens for reading and the value can be queried; empty data counts.
    bool ValueExists(HKEY root, const std::wstring& subKey, const std::wstring& valueName) const;
    // The value's data as text whatever its type (REG_EXPAND_SZ is not expanded), or empty.
    // `type` receives the stored type when the value exists (untouched otherwise).
    std::wstring ReadValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                           DWORD* type = nullptr) const;
    // Existence of a file or folder; under WOW64 a second test runs with file-system redirection
    // turned off for the calling thread (and always turned back on).
    bool FileExists(const std::wstring& path) const;
    // Format text with one %s for the extension, applied under the current user.
    std::wstring GetUserChoiceKeyPath() const;
    // The user-choice key of one extension (GetUserChoiceKeyPath with the extension in place).
    std::wstring UserChoiceKey(const std::wstring& extension) const;
    // Where the per-user choice is read on this system: on a protected system "UserChoiceLatest"
    // when it holds a "ProgId" (as a value, or in its "ProgId" subkey), otherwise "UserChoice";
    // elsewhere UserChoiceKey.
    std::wstring UserChoiceReadKey(const std::wstring& extension) const;
    // "Software\Classes\<ext>" below the current user.
    static std::wstring UserClassesKey(const std::wstring& extension);
    // The extension's default type in the classes-root view: on a protected system the per-user
    // classes default when it names one, otherwise the classes root's default.
    std::wstring ReadClassesDefault(const std::wstring& extension) const;
    // The per-user classes default (empty when missing), read on protected systems only.
    std::wstring ReadUserClassesDefault(const std::wstring& extension) const;
    // Removes the extension's "UserChoice" and "UserChoiceLatest" keys where present. False when
    // one of them is still there afterwards (the system denied the removal).
    bool RemoveUserChoiceKeys(const std::wstring& extension) const;
    // The per-user association of a protected system: removes the choice keys and then writes
    // the ProgID as the default of the per-user classes key. Nothing is written when the removal
    // fails. The extension must be a single safe key name.
    bool PointUserClassesDefault(const std::wstring& extension, const std::wstring& progId) const;
    // Makes the type the current user's choice for the extension; every write of the program to
    // the per-user choice goes through here. The ProgID is written in lower case as the "ProgId"
    // value of the user-choice key, or on the legacy shell as the "Application" value for an
    // application type. A choice key that already holds a "ProgId" is created afresh, since it may
    // carry data the program cannot reproduce. On a system that protects the per-user choice the
    // per-user classes default names the type instead (PointUserClassesDefault). Nothing is
    // written for an empty ProgID or an extension that is not a single safe key name.
    bool WriteUserChoice(const std::wstring& extension, const CFileTypeInfo& type) const;
    // Appends every name beginning with "." below the per-user classes key, lower-cased.
    void EnumUserClassesExtensionKeys(std::vector<std::wstring>& list) const;
    // Appends every name beginning with "." below the classes root (classesRoot) or the per-user
    // FileExts key (currentUser), lower-cased. Any other root appends nothing.
    void EnumExtensionKeys(HKEY root, std::vector<std::wstring>& list) const;
    // The number of subkeys of the classes root (0 when it cannot be asked), and the names beginning
    // with "." among its subkeys at indexes [first, end), lower-cased: parts of
    // EnumExtensionKeys(ClassesRoot()) that several threads can list at once.
    DWORD CountClassesRootSubKeys() const;
    void EnumClassesRootExtensionKeys(DWORD first, DWORD end, std::vector<std::wstring>& list) const;
    // Appends the value names of the extension's OpenWithProgIDs key (per-user when root is the
    // current user, otherwise the classes root's), as stored; the default value is skipped.
    void ReadOpenWithProgIDs(HKEY root, const std::wstring& extension, std::vector<std::wstring>& list) const;
    // Removes parent\subKey with everything below it, deepest keys first.
    bool DeleteKeyTree(HKEY parent, const std::wstring& subKey) const;
    // Copies source with all values and subkeys to destParent\destSubKey; false when anything
    // could not be copied.
    bool CopyKeyTree(HKEY source, HKEY destParent, const std::wstring& destSubKey) const;

    // ---- Reader (reads only) ----
    // Fills a fresh or cleared record and its problem flags; always true.
    bool ReadExtension(CFileExtension& extension) const;
    // Fills the type named by type.m_strProgID and decides m_bBroken; nothing when the ProgID is empty.
    void ReadFileType(const std::wstring& extension, CFileTypeInfo& type) const;
    // Reads the verbs of a ProgID, following class-identifier redirections; `effective` receives
    // the ProgID whose verbs were read. False when no verbs key was found (or the type is NoOpen).
    bool ReadVerbs(const std::wstring& progId, VerbMap& verbs, std::wstring& effective) const;
    // Turns a command line into the path of an existing program or module (in place). True when
    // it does, or when the command is the "%1" placeholder; the text is then stripped of quotes,
    // arguments and switches and has its environment references expanded.
    bool ResolveCommand(std::wstring& text) const;
    // Remembers the outcome of every command resolved from now on, keyed by the command text, until
    // turned off. For one scan, which takes the files, the environment and App Paths as unchanging
    // meanwhile; shared ProgIDs and common commands are then judged once. Off by default.
    void EnableResolveCache(bool enable);
    // Shares, for one scan, what many extensions have in common: the resolve cache above, each
    // file type read once per ProgID and its result copied into every record that names it, each
    // program path probed once, and the per-user FileExts and classes keys known from the scan's
    // enumeration (EnumExtensionKeys), so that an extension without one is not looked for there.
    // Records come out field for field as without it, as long as the registry and the files stay as they are
    // meanwhile. Off by default; turning it on or off forgets everything shared.
    void EnableSharedResults(bool enable);
    // Reads with what `other` shares now (its resolve cache or its shared results), so that
    // several readers of one scan, each with its own object on its own thread, judge each shared
    // ProgID, command and program once between them.
    void ShareResultsOf(const CFileExtRegUtil& other) { m_pShared = other.m_pShared; }
    // Fills the record's application map from its current types and the per-user Open-With list.
    void CollectOpenWithApps(CFileExtension& extension) const;
    // Adds the applications of the extension's per-user Open-With list whose command resolves.
    void ReadOpenWithList(const std::wstring& extension, OpenAppMap& apps) const;
    // The command that starts an application registered by its executable name, or empty.
    std::wstring ResolveApplicationCommand(const std::wstring& exe) const;
    // Every application of the classes root's "*\OpenWithList" whose command resolves.
    void LoadApplicationList(OpenAppMap& apps) const;

private:
    // What reading the verbs learnt about the first ProgID's own key, so that judging the type
    // does not ask the registry the same questions again.
    struct ProgIdFacts {
        bool keyKnown = false;          // the fields below up to classId hold (plain key paths only)
        bool keyOpened = false;         // the key was opened for reading (false: the open failed)
        bool keyMissing = false;        // the open failed because there is no such key
        bool noOpen = false;            // the key carries "NoOpen"
        bool shellDefaultKnown = false; // the verbs were read from its own shell key
        std::wstring shellDefault;      // that shell key's default value
        bool classKnown = false;        // its "CLSID" subkey's default was read (or cannot exist)
        std::wstring classId;
    };
    bool ReadVerbsIn(const std::wstring& progId, VerbMap& verbs, std::wstring& effective,
                     std::vector<std::wstring>& visited, ProgIdFacts* facts) const;

    void ReadFileTypeIn(const std::wstring& extension, CFileTypeInfo& type, std::vector<std::wstring>& chain) const;
    // Reads `target` as the next link of the chain; a sound verdict there becomes the type's,
    // with its program and command. A broken one leaves the type as it was.
    void TakeSoundVerdictOf(const std::wstring& extension, const std::wstring& target, CFileTypeInfo& type,
                            std::vector<std::wstring>& chain) const;
    bool ProgramExists(const std::wstring& path) const;
    bool DeleteKeyTreeIn(HKEY parent, const std::wstring& subKey, int depth) const;
    bool CopyKeyTreeIn(HKEY source, HKEY destParent, const std::wstring& destSubKey, int depth) const;

    bool ResolveUncached(std::wstring& text) const;
    // True when every subkey was listed.
    bool EnumExtensionKeysBelow(HKEY root, const std::wstring& subKey, std::vector<std::wstring>& list) const;
    static bool EnumExtensionKeysIn(HKEY key, DWORD first, DWORD end, std::vector<std::wstring>& list);
    // A ProgID without a key of its own still counts when it is a key below the extension.
    bool TypeKeyBelowExtension(const std::wstring& extension, const std::wstring& progId, size_t depth) const;
    bool ProbeProgram(const std::wstring& path) const;
    // False when the per-user key of the extension (a CSharedReadResults::UserKeys) is known not
    // to exist; MayHaveUserFileExts asks for its FileExts key.
    bool MayHaveUserKey(CSharedReadResults::UserKeys which, const std::wstring& extension) const;
    bool MayHaveUserFileExts(const std::wstring& extension) const;

    win::RegistryRoots m_roots;
    // The resolve cache, or everything one scan shares (EnableSharedResults); null: nothing.
    std::shared_ptr<CSharedReadResults> m_pShared;
    bool SharesResults() const { return m_pShared && m_pShared->SharesEverything(); }
    // While a file type is read: 0 no key below the extension was looked at, 1 only for the
    // ProgID itself, 2 for a ProgID it redirects to.
    mutable int m_nExtensionProbe = 0;
    // While ReadExtension runs: the extension whose classes-root key is known to have no subkeys
    // (or not to exist), so no key below it needs to be looked for; null otherwise.
    mutable const std::wstring* m_pExtensionWithoutSubKeys = nullptr;
};
