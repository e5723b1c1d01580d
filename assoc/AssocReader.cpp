#include "assoc/AssocReader.h"

#include <shlwapi.h>

#include <algorithm>

#include "win/Paths.h"
#include "win/Result.h"
#include "win/Strings.h"

namespace {

// Real systems redirect a ProgID through a class at most two or three times; a longer chain is
// hostile data and is judged broken instead of being followed further.
constexpr size_t kMaxRedirections = 32;
// Key names are at most 255 characters.
constexpr DWORD kNameBuffer = 256;
// The expansion limit of command texts and the length of joined search-path entries.
constexpr DWORD kPathLimit = MAX_PATH;
constexpr DWORD kEnvironmentLimit = 32767;

const std::wstring kNoOpen = L"NoOpen";

bool IsClassPath(const std::wstring& progId) { return win::StartsWithNoCase(progId, L"CLSID\\{"); }

// A key path whose parts are all named: what holds for the key tells what holds below it.
bool IsPlainKeyPath(const std::wstring& path) {
    return !path.empty() && path.front() != L'\\' && path.back() != L'\\' && path.find(L"\\\\") == std::wstring::npos;
}

bool ContainsNoCase(const std::vector<std::wstring>& list, const std::wstring& text) {
    return std::any_of(list.begin(), list.end(), [&](const std::wstring& item) { return win::EqualsNoCase(item, text); });
}

// Expands environment references when the result fits the limit; otherwise the text stays.
std::wstring ExpandLimited(const std::wstring& text) {
    if (text.size() >= kPathLimit) return text;
    wchar_t buffer[kPathLimit];
    DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), buffer, kPathLimit);
    if (needed == 0 || needed > kPathLimit) return text;
    return std::wstring(buffer);
}

std::wstring EnvironmentVariable(const wchar_t* name) {
    wchar_t small[1024];
    DWORD length = ::GetEnvironmentVariableW(name, small, 1024);
    if (length == 0 || length > kEnvironmentLimit) return {};
    if (length < 1024) return std::wstring(small, length);
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    return value;
}

// Default value of an open key as text; empty when missing.
std::wstring DefaultValue(HKEY key) {
    std::wstring text;
    CFileExtRegUtil::QueryText(key, nullptr, text);
    return text;
}

// A command in lower case and, position for position, in its stored case. Lower-casing keeps
// UTF-16 lengths, so every cut made on one applies to the other.
struct CommandText {
    explicit CommandText(const std::wstring& command) : lower(win::ToLower(command)), stored(command) {
        if (stored.size() != lower.size()) stored = lower;
    }
    void Erase(size_t at, size_t count) {
        lower.erase(at, count);
        stored.erase(at, count);
    }
    void Resize(size_t size) {
        lower.resize(size);
        stored.resize(size);
    }
    void Replace(size_t at, size_t count, const wchar_t* with) {
        lower.replace(at, count, with);
        stored.replace(at, count, with);
    }
    void Append(const wchar_t* tail) {
        lower += tail;
        stored += tail;
    }
    void Expand() {
        lower = ExpandLimited(lower);
        stored = ExpandLimited(stored);
        if (stored.size() != lower.size()) stored = lower;
    }
    std::wstring lower;
    std::wstring stored;
};

// Menu label of a verb: resource references and empty labels show the verb's name; the first
// "&" (the access key) is dropped.
std::wstring VerbLabel(std::wstring label, const std::wstring& verbName) {
    if (!label.empty() && label[0] == L'@') label.clear();
    if (label.empty()) label = verbName;
    size_t amp = label.find(L'&');
    if (amp != std::wstring::npos) label.erase(amp, 1);
    return label;
}

// The extension key's "NoOpen" mark and default value, and whether it has subkeys. A key with at
// most one value is read in one pass (its counts, then that value with its name); a key with more
// values is asked for both values by name. False when nothing could be settled that way.
struct ExtensionKeyFacts {
    bool noOpen = false;
    bool hasSubKeys = true;
};

bool ReadExtensionKeyInOnePass(HKEY key, ExtensionKeyFacts& facts, std::wstring& defaultValue) {
    DWORD subKeys = 0, values = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    facts.hasSubKeys = subKeys != 0;
    if (values == 0) return true;
    if (values > 1) return false;
    wchar_t name[kNameBuffer];
    DWORD nameLength = kNameBuffer;
    BYTE data[512];
    DWORD bytes = sizeof data;
    LONG rc = ::RegEnumValueW(key, 0, name, &nameLength, nullptr, nullptr, data, &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) return true;  // removed meanwhile
    // A long name or large data: asked for by name instead.
    if (rc != ERROR_SUCCESS) return false;
    if (nameLength == 0)
        defaultValue = win::RegDataToString(data, std::min<DWORD>(bytes, sizeof data));
    else if (win::EqualsNoCase(std::wstring_view(name, nameLength), kNoOpen))
        facts.noOpen = true;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ReadExtension

bool CFileExtRegUtil::ReadExtension(CFileExtension& extension) const {
    try {
        const std::wstring& ext = extension.m_strName;
        // An empty name would read the root's own values as if they were an extension's.
        if (ext.empty()) return true;
        HKEY classes = m_roots.classesRoot;
        // A record read again must not keep what an earlier read left in its embedded types.
        extension.m_userChoice.Reset();
        extension.m_classesDefault.Reset();
        extension.m_bNoOpen = 0;

        ExtensionKeyFacts extFacts;
        {
            // One open serves the mark, the default type and the count of subkeys.
            win::RegKey extKey;
            const LONG rc = extKey.Open(classes, ext, Mask(KV_MASK_READ));
            if (rc == ERROR_SUCCESS) {
                std::wstring progId;
                if (!ReadExtensionKeyInOnePass(extKey.get(), extFacts, progId)) {
                    extFacts.noOpen = ::RegQueryValueExW(extKey.get(), kNoOpen.c_str(), nullptr, nullptr, nullptr,
                                                         nullptr) == ERROR_SUCCESS;
                    if (!extFacts.noOpen) QueryText(extKey.get(), nullptr, progId);
                }
                if (extFacts.noOpen) {
                    extension.m_bNoOpen = 1;
                    return true;
                }
                extension.m_classesDefault.m_strProgID = std::move(progId);
            } else if (rc == ERROR_FILE_NOT_FOUND && ext.find(L'\\') == std::wstring::npos) {
                // Without the key there is nothing below it either.
                extFacts.hasSubKeys = false;
            }
        }
        // Keys below the extension are looked for only where some may exist.
        struct SubKeysGuard {
            const std::wstring*& slot;
            ~SubKeysGuard() { slot = nullptr; }
        } subKeysGuard{m_pExtensionWithoutSubKeys};
        if (ext.find(L'\\') != std::wstring::npos) extFacts.hasSubKeys = true;
        m_pExtensionWithoutSubKeys = extFacts.hasSubKeys ? nullptr : &ext;
        {
            // The per-user classes come before the machine-wide ones, as the merged classes view
            // shows them; a protected system's per-user association lives there.
            std::wstring perUser = ReadUserClassesDefault(ext);
            if (!perUser.empty()) extension.m_classesDefault.m_strProgID = std::move(perUser);
        }
        if (!extension.m_classesDefault.m_strProgID.empty()) {
            ReadFileType(ext, extension.m_classesDefault);
            if (extension.m_classesDefault.m_bBroken) extension.m_nProblems = EXT_PROBLEM_CLASSES_DEFAULT;
        }

        std::vector<std::wstring> names;
        if (extFacts.hasSubKeys) ReadOpenWithProgIDs(classes, ext, names);
        for (auto& name : names) {
            auto type = std::make_unique<CFileTypeInfo>(std::move(name));
            ReadFileType(ext, *type);
            if (type->m_bBroken) extension.m_nProblems |= EXT_PROBLEM_CLASSES_OPENWITH;
            extension.m_classesOpenWith.push_back(std::move(type));
        }

        HKEY user = m_roots.currentUser;
        // Everything per-user lives below the extension's FileExts key.
        const bool userKeys = MayHaveUserFileExts(ext);
        std::wstring choiceKey = userKeys ? UserChoiceReadKey(ext) : std::wstring();
        CFileTypeInfo& choice = extension.m_userChoice;
        {
            win::RegKey key;
            if (userKeys && OpenKey(user, choiceKey, KV_MASK_READ, key)) {
                LONG status = ERROR_SUCCESS;
                std::wstring progId;
                const bool read = QueryText(key.get(), L"ProgID", progId, nullptr, &status);
                choice.m_strProgID = std::move(progId);
                if (choice.m_strProgID.empty()) {
                    // A value that was read, or that exists but could not be read, names nothing.
                    if (read || (status != ERROR_FILE_NOT_FOUND &&
                                 ::RegQueryValueExW(key.get(), L"ProgID", nullptr, nullptr, nullptr, nullptr) ==
                                     ERROR_SUCCESS)) {
                        // A choice that names nothing leaves the user without a program.
                        extension.m_nProblems |= EXT_PROBLEM_USER_CHOICE;
                    } else {
                        std::wstring application;
                        QueryText(key.get(), L"Application", application);
                        if (!application.empty()) {
                            choice.m_bApplication = 1;
                            choice.m_strProgID = L"Applications\\" + application;
                        }
                    }
                }
            }
        }
        if (!choice.m_strProgID.empty()) {
            ReadFileType(ext, choice);
            if (choice.m_bBroken) extension.m_nProblems |= EXT_PROBLEM_USER_CHOICE;
        }

        names.clear();
        if (userKeys) ReadOpenWithProgIDs(user, ext, names);
        for (auto& name : names) {
            auto type = std::make_unique<CFileTypeInfo>(std::move(name));
            ReadFileType(ext, *type);
            if (type->m_bBroken) extension.m_nProblems |= EXT_PROBLEM_USER_OPENWITH;
            extension.m_userOpenWith.push_back(std::move(type));
        }
    } catch (...) {
        // Out of memory while reading: the record keeps what was read so far.
        KV_LOG_CAUGHT();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// ReadFileType

void CFileExtRegUtil::ReadFileType(const std::wstring& extension, CFileTypeInfo& type) const {
    if (type.m_strProgID.empty()) return;
    try {
        if (SharesResults()) {
            bool brokenUnlessBelowExtension = false;
            if (m_pShared->FindType(type.m_strProgID, type, brokenUnlessBelowExtension)) {
                if (brokenUnlessBelowExtension)
                    type.m_bBroken = TypeKeyBelowExtension(extension, type.m_strProgID, 1) ? 0 : 1;
                return;
            }
            m_nExtensionProbe = 0;
        }
        std::vector<std::wstring> chain{type.m_strProgID};
        ReadFileTypeIn(extension, type, chain);
        // A result that depends on a key below this extension (other than the ProgID's own, which
        // is asked again for each extension) is not shared.
        if (SharesResults() && m_nExtensionProbe < 2) m_pShared->AddType(type, m_nExtensionProbe == 1);
    } catch (...) {
        KV_LOG_CAUGHT();
        type.m_bBroken = 1;
    }
}

void CFileExtRegUtil::ReadFileTypeIn(const std::wstring& extension, CFileTypeInfo& type,
                                     std::vector<std::wstring>& chain) const {
    const std::wstring progId = type.m_strProgID;
    HKEY classes = m_roots.classesRoot;
    // Everything below describes this ProgID only; nothing of an earlier read stays.
    type.m_mapVerbs.clear();
    type.m_strEffectiveProgID.clear();
    type.m_strCommand.clear();
    type.m_strProgramPath.clear();
    type.m_strDefaultVerb.clear();

    type.m_bBroken = 1;
    bool commandFound = false;
    bool classFound = false;

    std::vector<std::wstring> visited;
    ProgIdFacts facts;
    std::wstring effective;
    const bool verbsFound = ReadVerbsIn(progId, type.m_mapVerbs.Mutable(), effective, visited, &facts);
    type.m_strEffectiveProgID = std::move(effective);
    // A type without verbs holds no map at all.
    if (type.m_mapVerbs.empty()) type.m_mapVerbs.clear();
    if (verbsFound) {
        // The default verb comes from the ProgID's own shell key, even after a redirection.
        std::wstring verbName = facts.shellDefaultKnown ? facts.shellDefault : ReadValue(classes, progId + L"\\shell", L"");
        if (verbName.empty()) verbName = L"open";
        verbName = win::ToLower(verbName);
        if (!type.m_mapVerbs.count(verbName) && !type.m_mapVerbs.empty()) verbName = type.m_mapVerbs.begin()->first;
        type.m_strDefaultVerb = verbName;
        auto found = type.m_mapVerbs.find(verbName);
        if (found != type.m_mapVerbs.end()) {
            const CVerb& verb = *found->second;
            if (!verb.m_strCommand.empty()) {
                commandFound = true;
                type.m_strCommand = verb.m_strCommand;
            }
            if (!verb.m_strProgramPath.empty()) {
                type.m_bBroken = 0;
                type.m_strProgramPath = verb.m_strProgramPath;
            }
        }
    }

    if (type.m_bBroken && IsClassPath(progId)) {
        std::wstring module = ReadValue(classes, progId + L"\\InProcServer32", L"");
        if (!module.empty()) {
            commandFound = true;
            type.m_strCommand = module;
            if (ResolveCommand(module)) {
                type.m_bBroken = 0;
                type.m_strProgramPath = module;
            }
        }
    }

    if (type.m_bBroken) {
        std::wstring clsid = facts.classKnown ? facts.classId : ReadValue(classes, progId + L"\\CLSID", L"");
        if (!clsid.empty()) {
            classFound = true;
            const std::wstring classKey = L"CLSID\\" + clsid;
            // The class names its ProgID in the default of its "ProgID" subkey, as COM registers it.
            std::wstring target = ReadValue(classes, classKey + L"\\ProgID", L"");
            // A class that names a type already in the chain (many types name themselves) is
            // judged by its server, as one that names no type, but only when the type named no
            // command: a default verb whose program is gone stays broken, whatever the class.
            const bool namesChain = !target.empty() && ContainsNoCase(chain, target);
            if (target.empty() || (namesChain && !commandFound)) {
                std::wstring module = ReadValue(classes, classKey + L"\\InProcServer32", L"");
                if (module.empty()) module = ReadValue(classes, L"Wow6432Node\\" + classKey + L"\\InProcServer32", L"");
                if (!module.empty()) {
                    type.m_strCommand = module;
                    if (ResolveCommand(module)) {
                        type.m_bBroken = 0;
                        type.m_strProgramPath = module;
                    }
                }
            } else if (!namesChain && chain.size() < kMaxRedirections) {
                TakeSoundVerdictOf(extension, target, type, chain);
            }
        }
    }

    // The verbs' reading opened the ProgID's key and asked for its mark already.
    if (type.m_bBroken && (facts.keyKnown ? facts.noOpen : ValueExists(classes, progId, kNoOpen))) {
        type.m_strCommand = kNoOpen;
        type.m_strProgramPath = kNoOpen;
        type.m_bBroken = 0;
    }

    if (type.m_bBroken && !commandFound && !classFound) {
        // Nothing to run was named: the type is sound as long as its key exists.
        type.m_bBroken = 0;
        if (!IsClassPath(progId) && !(facts.keyKnown ? facts.keyOpened : KeyExists(classes, progId)) &&
            !TypeKeyBelowExtension(extension, progId, chain.size()))
            type.m_bBroken = 1;
    }

    // A version-independent ProgID names its current version under CurVer, and the shell opens
    // the file with that version's verbs: a stale command left in the version-independent key
    // does not make the type broken while the current version is sound.
    const bool keyMissing = facts.keyKnown && !facts.keyOpened;
    if (type.m_bBroken && !keyMissing && !IsClassPath(progId) && chain.size() < kMaxRedirections) {
        const std::wstring current = ReadValue(classes, progId + L"\\CurVer", L"");
        if (!current.empty() && !ContainsNoCase(chain, current)) TakeSoundVerdictOf(extension, current, type, chain);
    }
}

void CFileExtRegUtil::TakeSoundVerdictOf(const std::wstring& extension, const std::wstring& target,
                                         CFileTypeInfo& type, std::vector<std::wstring>& chain) const {
    chain.push_back(target);
    CFileTypeInfo other(target);
    ReadFileTypeIn(extension, other, chain);
    if (other.m_bBroken) return;
    type.m_bBroken = 0;
    type.m_strProgramPath = other.m_strProgramPath;
    type.m_strCommand = other.m_strCommand;
}

bool CFileExtRegUtil::TypeKeyBelowExtension(const std::wstring& extension, const std::wstring& progId,
                                            size_t depth) const {
    m_nExtensionProbe = std::max(m_nExtensionProbe, depth > 1 ? 2 : 1);
    if (m_pExtensionWithoutSubKeys && *m_pExtensionWithoutSubKeys == extension) return false;
    return KeyExists(m_roots.classesRoot, extension + L"\\" + progId);
}

// ---------------------------------------------------------------------------------------------
// ReadVerbs

bool CFileExtRegUtil::ReadVerbs(const std::wstring& progId, VerbMap& verbs, std::wstring& effective) const {
    try {
        std::vector<std::wstring> visited;
        return ReadVerbsIn(progId, verbs, effective, visited, nullptr);
    } KV_CATCH_RETURN(false)
}

bool CFileExtRegUtil::ReadVerbsIn(const std::wstring& progId, VerbMap& verbs, std::wstring& effective,
                                  std::vector<std::wstring>& visited, ProgIdFacts* facts) const {
    if (progId.empty() || ContainsNoCase(visited, progId) || visited.size() >= kMaxRedirections) return false;
    visited.push_back(progId);
    HKEY classes = m_roots.classesRoot;

    win::RegKey progKey;
    const LONG openResult = progId.empty() || !classes ? ERROR_INVALID_HANDLE : progKey.Open(classes, progId, Mask(KV_MASK_READ));
    const bool progKeyOpen = openResult == ERROR_SUCCESS;
    const bool noOpen =
        progKeyOpen &&
        ::RegQueryValueExW(progKey.get(), kNoOpen.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (facts && IsPlainKeyPath(progId)) {
        facts->keyKnown = true;
        facts->keyOpened = progKeyOpen;
        facts->keyMissing = openResult == ERROR_FILE_NOT_FOUND;
        facts->noOpen = noOpen;
        // Nothing can be below a key that does not exist.
        if (facts->keyMissing) facts->classKnown = true;
    }
    if (noOpen) return false;

    if (IsClassPath(progId)) {
        std::wstring target = ReadValue(classes, progId + L"\\ProgID", L"");
        if (!target.empty()) return ReadVerbsIn(target, verbs, effective, visited, nullptr);
    }

    win::RegKey shell;
    if (!progKeyOpen || !OpenKey(progKey.get(), L"shell", KV_MASK_READ, shell)) {
        std::wstring clsid = progKeyOpen ? ReadValue(progKey.get(), L"CLSID", L"") : std::wstring();
        if (facts && facts->keyKnown && progKeyOpen) {
            facts->classKnown = true;
            facts->classId = clsid;
        }
        if (!clsid.empty()) {
            std::wstring target = ReadValue(classes, L"CLSID\\" + clsid + L"\\ProgID", L"");
            if (!target.empty()) return ReadVerbsIn(target, verbs, effective, visited, nullptr);
        }
        return false;
    }
    if (facts) {
        facts->shellDefaultKnown = true;
        facts->shellDefault = DefaultValue(shell.get());
    }

    DWORD count = 0;
    if (::RegQueryInfoKeyW(shell.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) == ERROR_SUCCESS) {
        wchar_t name[kNameBuffer];
        for (DWORD index = 0; index < count; ++index) {
            DWORD length = kNameBuffer;
            LONG rc = ::RegEnumKeyExW(shell.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc != ERROR_SUCCESS || length == 0) continue;
            std::wstring verbName = win::ToLower(std::wstring_view(name, length));
            auto& slot = verbs[verbName];
            if (!slot) slot = std::make_unique<CVerb>(verbName);
            slot->m_strName = verbName;
            slot->m_strCommand.clear();
        }
    }

    for (auto& [verbName, verb] : verbs) {
        // A verb read again must not keep the program of its earlier command.
        verb->m_strProgramPath.clear();
        verb->m_strCommand.clear();
        std::wstring label;
        win::RegKey verbKey;
        if (OpenKey(shell.get(), verbName, KV_MASK_READ, verbKey)) {
            label = DefaultValue(verbKey.get());
            win::RegKey commandKey;
            if (OpenKey(verbKey.get(), L"command", KV_MASK_READ, commandKey))
                verb->m_strCommand = DefaultValue(commandKey.get());
        }
        verb->m_strLabel = VerbLabel(std::move(label), verb->m_strName);
        if (!verb->m_strCommand.empty()) {
            std::wstring resolved = verb->m_strCommand;
            if (ResolveCommand(resolved)) verb->m_strProgramPath = win::ToLower(resolved);
        }
    }
    effective = progId;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ResolveCommand

void CFileExtRegUtil::EnableResolveCache(bool enable) {
    m_pShared.reset();
    try {
        if (enable) m_pShared = std::make_shared<CSharedReadResults>(false);
    } catch (...) {
        // Out of memory: every command is resolved anew, with the same results.
        KV_LOG_CAUGHT();
    }
}

void CFileExtRegUtil::EnableSharedResults(bool enable) {
    m_pShared.reset();
    try {
        if (enable) m_pShared = std::make_shared<CSharedReadResults>(true);
    } catch (...) {
        // Out of memory: every extension is read on its own, with the same results.
        KV_LOG_CAUGHT();
    }
}

bool CFileExtRegUtil::ResolveCommand(std::wstring& command) const {
    if (command.empty()) return false;
    if (!m_pShared) return ResolveUncached(command);
    try {
        if (auto known = m_pShared->FindResolved(command)) {
            command = std::move(known->text);
            return known->reaches;
        }
        std::wstring text = command;
        const bool reaches = ResolveUncached(text);
        m_pShared->AddResolved(command, {reaches, text});
        command = std::move(text);
        return reaches;
    } KV_CATCH_RETURN(ResolveUncached(command))
}

bool CFileExtRegUtil::ResolveUncached(std::wstring& command) const {
    if (command.empty()) return false;
    try {
        // The rule works on the lower-case text, and that is the result. File tests use the same
        // text in its stored case: equal on a case-insensitive file system, and much cheaper where
        // a lower-case name must be matched by scanning the folder (Wine).
        CommandText text(command);

        // A resource reference names its module before the last comma.
        if (text.lower[0] == L'@') {
            text.Erase(0, 1);
            size_t comma = text.lower.rfind(L',');
            if (comma != std::wstring::npos && comma > 0) text.Resize(comma);
        }

        // rundll32 runs a module's entry point: the module is what must exist, whether the
        // runner's path is quoted ("...\rundll32.exe" "...\shimgvw.dll",ImageView_PrintTo) or not.
        size_t runner = std::wstring::npos;
        size_t runnerEnd = 0;
        for (const wchar_t* name : {L"rundll32.exe", L"rundll32"}) {
            const size_t length = wcslen(name);
            for (size_t at = text.lower.find(name); at != std::wstring::npos; at = text.lower.find(name, at + 1)) {
                size_t end = at + length;
                if (end < text.lower.size() && text.lower[end] == L'"') ++end;
                if (end < text.lower.size() && text.lower[end] == L' ') {
                    runner = at;
                    runnerEnd = end;
                    break;
                }
            }
            if (runner != std::wstring::npos) break;
        }
        if (runner != std::wstring::npos) {
            size_t comma = text.lower.find(L',', runnerEnd);
            if (comma != std::wstring::npos) text.Resize(comma);
            size_t module = text.lower.find_first_not_of(L' ', runnerEnd);
            text.Erase(0, module == std::wstring::npos ? text.lower.size() : module);
        }

        while (!text.lower.empty() && text.lower[0] == L'"') {
            text.Erase(0, 1);
            size_t quote = text.lower.find(L'"');
            if (quote != std::wstring::npos) text.Resize(quote);
        }
        // rundll32 loads its module as the loader does, which appends ".dll" to a name without an
        // extension ("rundll32.exe setupapi,InstallHinfSection ...").
        if (runner != std::wstring::npos && !text.lower.empty()) {
            const size_t name = text.lower.find_last_of(L"\\/:");
            if (text.lower.find(L'.', name == std::wstring::npos ? 0 : name + 1) == std::wstring::npos)
                text.Append(L".dll");
        }

        // Arguments after the program; the order of the list decides, not the position.
        static const wchar_t* const kPrograms[] = {L".exe ", L".dll ", L".bat ", L".com ", L".ocx "};
        for (const wchar_t* pattern : kPrograms) {
            size_t at = text.lower.find(pattern);
            if (at != std::wstring::npos) {
                text.Resize(at + 4);
                break;
            }
        }

        if (m_bWow64) {
            // A 32-bit process must look in the 64-bit program folders.
            size_t at = text.lower.find(L"%programfiles%");
            if (at != std::wstring::npos) {
                text.Replace(at, 14, L"%programW6432%");
            } else if ((at = text.lower.find(L"%commonprogramfiles%")) != std::wstring::npos) {
                text.Replace(at, 20, L"%commonprogramW6432%");
            }
        }

        text.Expand();
        // The placeholder stands for the file itself (the command of programs): nothing to look for.
        if (win::EqualsNoCase(text.lower, L"%1")) {
            command = std::move(text.lower);
            return true;
        }

        bool found = false;
        if (!text.lower.empty()) {
            found = ProgramExists(text.stored);
            if (!found) {
                size_t switchAt = text.lower.find(L" /");
                if (switchAt != std::wstring::npos) text.Resize(switchAt);
                found = !text.lower.empty() && ProgramExists(text.stored);
                if (!found && !text.lower.empty() && ProgramExists(text.stored + L".exe")) {
                    text.Append(L".exe");
                    found = true;
                }
            }
        }
        if (found) {
            command = std::move(text.lower);
            return true;
        }

        // A path with a drive letter names exactly one place; there is nothing else to try.
        if (text.lower.empty() || (text.lower.size() >= 2 && text.lower[1] == L':')) {
            command = std::move(text.lower);
            return false;
        }

        if (ProgramExists(ExpandLimited(L"%systemroot%\\system32\\" + text.stored))) {
            command = ExpandLimited(L"%systemroot%\\system32\\" + text.lower);
            return true;
        }

        {
            win::RegKey appPath;
            if (OpenKey(m_roots.localMachine, std::wstring(KV_APP_PATHS_KEY) + L"\\" + text.lower, KV_MASK_READ,
                        appPath)) {
                std::wstring value;
                DWORD type = REG_NONE;
                if (QueryText(appPath.get(), nullptr, value, &type) && type == REG_SZ && !value.empty() &&
                    value.size() <= kPathLimit && ProgramExists(value)) {
                    command = std::move(value);
                    return true;
                }
            }
        }

        const std::wstring path = EnvironmentVariable(L"PATH");
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(L';', start);
            if (end == std::wstring::npos) end = path.size();
            std::wstring entry = path.substr(start, end - start);
            start = end + 1;
            if (entry.empty() || entry.size() + 1 + text.lower.size() >= kPathLimit) continue;
            wchar_t joined[kPathLimit] = {};
            std::copy(entry.begin(), entry.end(), joined);
            if (!::PathAppendW(joined, text.stored.c_str()) || !ProgramExists(joined)) continue;
            wchar_t result[kPathLimit] = {};
            std::copy(entry.begin(), entry.end(), result);
            command = ::PathAppendW(result, text.lower.c_str()) ? std::wstring(result) : std::wstring(joined);
            return true;
        }

        command = std::move(text.lower);
        return false;
    } KV_CATCH_RETURN(false)
}

// ---------------------------------------------------------------------------------------------
// Applications

void CFileExtRegUtil::CollectOpenWithApps(CFileExtension& extension) const {
    try {
        for (const CFileTypeInfo* type : {&extension.m_userChoice, &extension.m_classesDefault}) {
            auto found = type->m_mapVerbs.find(type->m_strDefaultVerb);
            if (found == type->m_mapVerbs.end() || found->second->m_strProgramPath.empty()) continue;
            const CVerb& verb = *found->second;
            std::wstring name = verb.GetProgramName();
            // Without a display name the program is still known by its file name.
            if (name.empty()) name = win::FileNameOf(verb.m_strProgramPath);
            if (!extension.m_mapApps.count(name))
                extension.m_mapApps.emplace(
                    name, std::make_unique<COpenApp>(name, verb.m_strCommand, win::ToLower(verb.m_strProgramPath)));
        }
        // Both sources read the same per-user list, so one read yields everything the second would.
        if (!extension.m_userChoice.m_strProgID.empty() || !extension.m_classesDefault.m_strProgID.empty())
            ReadOpenWithList(extension.m_strName, extension.m_mapApps);
    } KV_CATCH_LOG()
}

void CFileExtRegUtil::ReadOpenWithList(const std::wstring& extension, OpenAppMap& apps) const {
    try {
        // Without a per-user FileExts key there is no list below it.
        if (!MayHaveUserFileExts(extension)) return;
        win::RegKey key;
        if (!OpenKey(m_roots.currentUser, std::wstring(KV_FILEEXTS_KEY) + L"\\" + extension + L"\\OpenWithList",
                     KV_MASK_READ, key))
            return;
        for (const std::wstring& valueName : key.ValueNames()) {
            auto raw = key.ReadRaw(valueName.c_str());
            if (!raw) continue;
            std::wstring exe = win::RegDataToString(raw->data.data(), raw->data.size());
            // As stored: the list's order value and anything else without ".exe" is no program.
            if (exe.find(L".exe") == std::wstring::npos) continue;
            if (apps.count(exe)) continue;
            if (SharesResults()) {
                if (auto known = m_pShared->FindOpenWith(exe)) {
                    if (known->reaches) apps.emplace(exe, std::make_unique<COpenApp>(exe, known->command, known->program));
                    continue;
                }
            }
            std::wstring verb = ReadValue(m_roots.classesRoot, L"Applications\\" + exe + L"\\shell", L"");
            if (verb.empty()) verb = L"open";
            std::wstring command =
                ReadValue(m_roots.classesRoot, L"Applications\\" + exe + L"\\shell\\" + verb + L"\\command", L"");
            if (command.empty())
                command = ReadValue(m_roots.localMachine, std::wstring(KV_APP_PATHS_KEY) + L"\\" + exe, L"") +
                          L" \"%1\"";
            std::wstring resolved = command;
            const bool reaches = ResolveCommand(resolved);
            if (SharesResults()) m_pShared->AddOpenWith(exe, {reaches, command, resolved});
            if (reaches) apps.emplace(exe, std::make_unique<COpenApp>(exe, command, resolved));
        }
    } KV_CATCH_LOG()
}

std::wstring CFileExtRegUtil::ResolveApplicationCommand(const std::wstring& exe) const {
    try {
        HKEY classes = m_roots.classesRoot;
        HKEY machine = m_roots.localMachine;
        const std::wstring shellKey = L"Applications\\" + exe + L"\\shell";
        auto firstSubKey = [&](HKEY root, const std::wstring& subKey) {
            win::RegKey key;
            if (!OpenKey(root, subKey, KV_MASK_READ, key)) return std::wstring();
            wchar_t name[kNameBuffer];
            DWORD length = kNameBuffer;
            if (::RegEnumKeyExW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return std::wstring();
            return win::ToLower(std::wstring_view(name, length));
        };
        auto commandOf = [&](HKEY root, const std::wstring& base, const std::wstring& verb) {
            return verb.empty() ? std::wstring() : ReadValue(root, base + L"\\" + verb + L"\\command", L"");
        };

        std::wstring verb = ReadValue(classes, shellKey, L"");
        if (verb.empty()) verb = L"open";
        std::wstring command = commandOf(classes, shellKey, verb);
        if (command.empty()) command = commandOf(classes, shellKey, firstSubKey(classes, shellKey));
        if (command.empty()) {
            const std::wstring machineShell = L"SOFTWARE\\Classes\\" + shellKey;
            verb = ReadValue(machine, machineShell, L"");
            if (verb.empty()) verb = L"open";
            command = commandOf(machine, machineShell, verb);
            if (command.empty()) command = commandOf(machine, machineShell, firstSubKey(machine, machineShell));
        }
        if (command.empty()) {
            command = ReadValue(machine, std::wstring(KV_APP_PATHS_KEY) + L"\\" + exe, L"");
            if (!command.empty()) command += L" \"%1\"";
        }
        return command;
    } KV_CATCH_RETURN({})
}

void CFileExtRegUtil::LoadApplicationList(OpenAppMap& apps) const {
    try {
        win::RegKey key;
        if (!OpenKey(m_roots.classesRoot, L"*\\OpenWithList", KV_MASK_READ, key)) return;
        for (const std::wstring& name : key.SubKeyNames()) {
            if (name.size() >= kNameBuffer || win::ToLower(name).find(L".exe") == std::wstring::npos) continue;
            if (apps.count(name)) continue;
            std::wstring command = ResolveApplicationCommand(name);
            std::wstring resolved = command;
            if (ResolveCommand(resolved)) apps.emplace(name, std::make_unique<COpenApp>(name, command, resolved));
        }
    } KV_CATCH_LOG()
}

