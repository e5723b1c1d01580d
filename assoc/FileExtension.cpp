/*
 * Implements the extension records' behaviour. It keeps a process-wide cache of program display
 * names and icons, which verbs, types and extensions all reach through CProgramCache. It provides
 * the copy-on-write verb map that types share, picks an extension's current type from the user's
 * choice and the classes-root default, and writes the text dump of an extension. An extension's
 * program name and icon come from its current type's default verb, whose program path keys the
 * cache, so the shell is asked once per path unless two threads miss the same path together.
 */
#include "assoc/FileExtension.h"

#include <shellapi.h>

#include <mutex>
#include <unordered_map>

#include "win/UniqueHandle.h"
#include "win/Strings.h"

namespace {

// What the cache keeps per path; when the shell request fails both stay empty, and that empty
// entry is cached too, so the path is not asked again.
struct ProgramEntry {
    std::wstring name;
    win::UniqueIcon icon;
};

// Process-wide; the lock keeps a page and a worker from corrupting the map if both ask.
std::mutex g_programCacheLock;
std::unordered_map<std::wstring, ProgramEntry>* g_pProgramCache = nullptr;
// Counts misses that went to the shell, guarded by g_programCacheLock; two threads missing the
// same path at once both count.
unsigned long g_nShellRequests = 0;

// Returns the cached entry for the path, filling it on a miss; the lock is held for the lookup and
// for the insert, never across the shell call.
const ProgramEntry& LookUpProgram(const std::wstring& path) {
    {
        std::lock_guard<std::mutex> lock(g_programCacheLock);
        if (!g_pProgramCache) {
            // Deliberately never freed: entries and icons live until the process ends, and no static
            // destructor can then run after the shell is gone.
            g_pProgramCache = new std::unordered_map<std::wstring, ProgramEntry>();
        }
        auto found = g_pProgramCache->find(path);
        if (found != g_pProgramCache->end()) return found->second;
        // Counted under the lock before the shell is asked, so ShellRequests also includes
        // requests still in progress.
        ++g_nShellRequests;
    }
    // The shell may take long (a program on a slow network share): no other reader waits for it.
    ProgramEntry entry;
    SHFILEINFOW info{};
    if (::SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_DISPLAYNAME)) {
        // Forces a terminator at the end of the fixed MAX_PATH buffer before it is copied into a
        // string.
        info.szDisplayName[MAX_PATH - 1] = L'\0';
        entry.name = info.szDisplayName;
        entry.icon.reset(info.hIcon);
    }
    // Entries stay where they are when others are added, so the reference outlives the lock. When
    // another thread asked for the same program meanwhile, its entry stays and this one goes.
    std::lock_guard<std::mutex> lock(g_programCacheLock);
    // emplace inserts nothing when the key already exists and returns the stored element either
    // way, so threads that raced on one path all return the same entry.
    return g_pProgramCache->emplace(path, std::move(entry)).first->second;
}


}  // namespace

// Returns a copy of the name, so the caller's string does not depend on the cache entry.
std::wstring CProgramCache::GetName(const std::wstring& programPath) {
    if (programPath.empty()) return {};
    return LookUpProgram(programPath).name;
}

HICON CProgramCache::GetIcon(const std::wstring& programPath) {
    if (programPath.empty()) return nullptr;
    return LookUpProgram(programPath).icon.get();
}

// Read under the same lock that guards the increment.
unsigned long CProgramCache::ShellRequests() {
    std::lock_guard<std::mutex> lock(g_programCacheLock);
    return g_nShellRequests;
}

std::wstring CVerb::GetProgramName() const { return CProgramCache::GetName(m_strProgramPath); }
HICON CVerb::GetProgramIcon() const { return CProgramCache::GetIcon(m_strProgramPath); }
HICON COpenApp::GetProgramIcon() const { return CProgramCache::GetIcon(m_strProgramPath); }

// A holder without a map returns one static empty map, so readers never see null and types without
// verbs allocate nothing.
const VerbMap& SharedVerbMap::Get() const {
    static const VerbMap kNoVerbs;
    return m_pMap ? *m_pMap : kNoVerbs;
}

VerbMap& SharedVerbMap::Mutable() {
    if (!m_pMap) {
        m_pMap = std::make_shared<VerbMap>();
    } else if (m_pMap.use_count() > 1) {
        auto own = std::make_shared<VerbMap>();
        for (const auto& [name, verb] : *m_pMap) own->emplace(name, verb ? std::make_unique<CVerb>(*verb) : nullptr);
        m_pMap = std::move(own);
    }
    return *m_pMap;
}

// An empty or absent default verb gives null, which GetProgramName and GetProgramIcon turn into an
// empty name and a null icon.
const CVerb* CFileTypeInfo::DefaultVerb() const {
    auto found = m_mapVerbs.find(m_strDefaultVerb);
    return found == m_mapVerbs.end() ? nullptr : found->second.get();
}

std::wstring CFileTypeInfo::GetProgramName() const {
    const CVerb* verb = DefaultVerb();
    return verb ? verb->GetProgramName() : std::wstring();
}

HICON CFileTypeInfo::GetProgramIcon() const {
    const CVerb* verb = DefaultVerb();
    return verb ? verb->GetProgramIcon() : nullptr;
}

void CFileTypeInfo::Reset() {
    m_strProgID.clear();
    m_strEffectiveProgID.clear();
    m_strCommand.clear();
    m_strProgramPath.clear();
    m_strTarget.clear();
    m_mapVerbs.clear();
    m_strDefaultVerb.clear();
    m_bBroken = 0;
    m_bApplication = 0;
}

CFileExtension::~CFileExtension() { ClearLists(); }

const SharedText& CFileExtension::UnknownCategory() {
    static const SharedText unknown(L"Unknown");
    return unknown;
}

void CFileExtension::ClearLists() {
    m_userOpenWith.clear();
    m_classesOpenWith.clear();
    m_mapApps.clear();
}

const CFileTypeInfo* CFileExtension::CurrentType() const {
    if (!m_userChoice.m_strProgID.empty() && !m_userChoice.m_bBroken) return &m_userChoice;
    if (!m_classesDefault.m_strProgID.empty() && !m_classesDefault.m_bBroken) return &m_classesDefault;
    return nullptr;
}

// Reuses the const selection and strips const; the result always points at one of this object's
// own members or is null.
CFileTypeInfo* CFileExtension::CurrentType() {
    return const_cast<CFileTypeInfo*>(static_cast<const CFileExtension*>(this)->CurrentType());
}

// When neither type is current this returns the classes-root default, so edits then go to that
// type's verb map.
CFileTypeInfo& CFileExtension::CurrentVerbsType() {
    return CurrentType() == &m_userChoice ? m_userChoice : m_classesDefault;
}

std::wstring CFileExtension::GetCurrentProgID() const {
    const CFileTypeInfo* type = CurrentType();
    return type ? type->m_strProgID.str() : std::wstring();
}

std::wstring CFileExtension::GetCurrentEffectiveProgID() const {
    const CFileTypeInfo* type = CurrentType();
    return type ? type->m_strEffectiveProgID.str() : std::wstring();
}

const VerbMap& CFileExtension::GetCurrentVerbs() const {
    // Same choice as CurrentVerbsType: with no current type, the classes-root default's verbs are
    // shown.
    return CurrentType() == &m_userChoice ? m_userChoice.GetVerbs() : m_classesDefault.GetVerbs();
}

std::wstring CFileExtension::GetProgramName() const {
    if (CurrentType() == &m_userChoice) return m_userChoice.GetProgramName();
    // The classes-root type names the program even when it is broken.
    if (!m_classesDefault.m_strProgID.empty()) return m_classesDefault.GetProgramName();
    return {};
}

HICON CFileExtension::GetProgramIcon() const {
    // Same selection as GetProgramName, including a broken classes-root type that names a ProgID.
    if (CurrentType() == &m_userChoice) return m_userChoice.GetProgramIcon();
    if (!m_classesDefault.m_strProgID.empty()) return m_classesDefault.GetProgramIcon();
    return nullptr;
}

// Chosen only by whether the user's default verb is empty, whatever type is current or broken; a
// broken user choice with default verb "open" still supplies "open".
const std::wstring& CFileExtension::GetDefaultVerb() const {
    return m_userChoice.m_strDefaultVerb.empty() ? m_classesDefault.m_strDefaultVerb : m_userChoice.m_strDefaultVerb;
}

// Reserves 64 characters for the fixed labels plus the lengths of the four texts, so the appends
// below usually need no reallocation.
std::wstring DumpType(const CFileTypeInfo& type) {
    std::wstring text;
    text.reserve(64 + type.m_strProgID.size() + type.m_strTarget.size() + type.m_strCommand.size() +
                 type.m_strProgramPath.size());
    text += type.m_bBroken ? L"[FAILED] " : L"[FOUND] ";
    text += type.m_strProgID;
    text += L" -> ";
    text += type.m_strTarget;
    text += L"\r\n\t\tPRE:  ";
    text += type.m_strCommand;
    text += L"\r\n\t\tPOST: ";
    text += type.m_strProgramPath;
    text += L"\r\n";
    return text;
}

// The banner is 86 characters plus the name (42 '=' on each side, two spaces); the closing rule is
// 94 characters, the same width for an eight-character name.
std::wstring DumpExtension(const CFileExtension& extension) {
    const std::wstring side(42, L'=');
    std::wstring text = side + L" " + extension.m_strName + L" " + side + L"\r\n";
    text += L"HKCR DEFAULT:\r\n\t";
    text += DumpType(extension.m_classesDefault);
    text += L"HKCR OpenWithProgIDs:\r\n";
    // Each Open-With type gets one tab; DumpType ends every entry with CRLF, so each heading
    // starts on its own line.
    for (const auto& type : extension.m_classesOpenWith) text += L"\t" + DumpType(*type);
    text += L"HKCU DEFAULT:\r\n\t";
    text += DumpType(extension.m_userChoice);
    text += L"HKCU OpenWithProgIDs:\r\n";
    for (const auto& type : extension.m_userOpenWith) text += L"\t" + DumpType(*type);
    text += std::wstring(94, L'=') + L"\r\n";
    return text;
}
