/*
 * Caches registry-reading results that several scans or threads can reuse: resolved commands,
 * whole file types by ProgID, whether program files exist, Open-With commands by executable, and
 * which extensions have per-user keys. One SRWLOCK guards every map; lookups take it shared and
 * additions take it exclusive. Each Add keeps the first value stored for a key, because emplace
 * ignores duplicates. Apart from resolved commands, nothing is stored or found unless
 * m_bEverything is set; MayHaveUserKey then answers true.
 */
#include "assoc/SharedReadResults.h"

namespace {

// Scoped guards release the SRWLOCK on every exit path, including the early returns below.
class SharedLock {
public:
    explicit SharedLock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockShared(&m_lock); }
    ~SharedLock() { ::ReleaseSRWLockShared(&m_lock); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SRWLOCK& m_lock;
};

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockExclusive(&m_lock); }
    ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&m_lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& m_lock;
};

}  // namespace

// Returns a copy made under the lock, so the caller holds no reference into the map once the lock
// is released.
std::optional<CSharedReadResults::Resolved> CSharedReadResults::FindResolved(const std::wstring& command) const {
    SharedLock lock(m_lock);
    auto found = m_mapResolved.find(command);
    if (found == m_mapResolved.end()) return std::nullopt;
    return found->second;
}

void CSharedReadResults::AddResolved(const std::wstring& command, Resolved resolved) {
    ExclusiveLock lock(m_lock);
    m_mapResolved.emplace(command, std::move(resolved));
}

// On a hit, fills the caller's type from the stored record. The texts are assigned, and the verb
// map is shared rather than copied, so a later change to the type's verbs copies them first
// through SharedVerbMap::Mutable and leaves the cache intact.
bool CSharedReadResults::FindType(const std::wstring& progId, CFileTypeInfo& type,
                                  bool& brokenUnlessBelowExtension) const {
    if (!m_bEverything) return false;
    SharedLock lock(m_lock);
    auto found = m_mapTypes.find(progId);
    if (found == m_mapTypes.end()) return false;
    const SharedType& shared = found->second;
    type.m_mapVerbs.ShareWith(shared.verbs);
    type.m_strProgID = shared.progId;
    type.m_strEffectiveProgID = shared.effectiveProgId;
    type.m_strCommand = shared.command;
    type.m_strProgramPath = shared.programPath;
    type.m_strDefaultVerb = shared.defaultVerb;
    type.m_bBroken = shared.broken;
    brokenUnlessBelowExtension = shared.brokenUnlessBelowExtension;
    return true;
}

// The record is built before the exclusive lock is taken, so readers wait only for the insert; a
// later type with the same ProgID is dropped.
void CSharedReadResults::AddType(const CFileTypeInfo& type, bool brokenUnlessBelowExtension) {
    if (!m_bEverything) return;
    SharedType shared;
    shared.verbs.ShareWith(type.m_mapVerbs);
    shared.progId = type.m_strProgID;
    shared.effectiveProgId = type.m_strEffectiveProgID;
    shared.command = type.m_strCommand;
    shared.programPath = type.m_strProgramPath;
    shared.defaultVerb = type.m_strDefaultVerb;
    shared.broken = type.m_bBroken;
    shared.brokenUnlessBelowExtension = brokenUnlessBelowExtension;
    ExclusiveLock lock(m_lock);
    m_mapTypes.emplace(type.m_strProgID.str(), std::move(shared));
}

std::optional<bool> CSharedReadResults::FindProgram(const std::wstring& lowerPath) const {
    if (!m_bEverything) return std::nullopt;
    SharedLock lock(m_lock);
    auto found = m_mapProgramExists.find(lowerPath);
    if (found == m_mapProgramExists.end()) return std::nullopt;
    return found->second;
}

void CSharedReadResults::AddProgram(const std::wstring& lowerPath, bool exists) {
    if (!m_bEverything) return;
    ExclusiveLock lock(m_lock);
    m_mapProgramExists.emplace(lowerPath, exists);
}

std::optional<CSharedReadResults::OpenWithCommand> CSharedReadResults::FindOpenWith(const std::wstring& exe) const {
    if (!m_bEverything) return std::nullopt;
    SharedLock lock(m_lock);
    auto found = m_mapOpenWith.find(exe);
    if (found == m_mapOpenWith.end()) return std::nullopt;
    return found->second;
}

void CSharedReadResults::AddOpenWith(const std::wstring& exe, OpenWithCommand command) {
    if (!m_bEverything) return;
    ExclusiveLock lock(m_lock);
    m_mapOpenWith.emplace(exe, std::move(command));
}

// The set is built outside the lock; from then on MayHaveUserKey answers false for extensions not
// in it, and calling again replaces the earlier list.
void CSharedReadResults::SetUserKeys(UserKeys which, const std::vector<std::wstring>& names) {
    if (!m_bEverything) return;
    std::unordered_set<std::wstring> known(names.begin(), names.end());
    ExclusiveLock lock(m_lock);
    KnownKeys& keys = m_userKeys[static_cast<int>(which)];
    keys.names = std::move(known);
    keys.known = true;
}

// Answers true whenever it cannot rule a key out: caching is off, or the list for that kind was
// never set. Example: after SetUserKeys with {".txt"}, ".txt" gives true and ".log" false.
bool CSharedReadResults::MayHaveUserKey(UserKeys which, const std::wstring& lowerExtension) const {
    if (!m_bEverything) return true;
    SharedLock lock(m_lock);
    const KnownKeys& keys = m_userKeys[static_cast<int>(which)];
    return !keys.known || keys.names.count(lowerExtension) != 0;
}
