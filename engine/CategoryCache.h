#pragma once
// Categories of the extension database, read with one query per pass over the extensions instead
// of one per extension (each statement costs a file lock). It is the same join as the
// per-extension lookup, without its filter; when it cannot be read, each extension is asked for
// on its own.
#include <map>
#include <string>

#include "assoc/SharedText.h"

class CDBManager;

class CCategoryCache {
public:
    // Reads every category of the extension database in `folder`; `db` answers single lookups
    // when that read fails and must outlive the cache.
    CCategoryCache(CDBManager& db, const std::wstring& folder);
    // The category text, or empty when the database names none; the records of one scan share it.
    SharedText Lookup(const std::wstring& extension);
    // True when the whole table was read at once (diagnostics and tests).
    bool IsLoaded() const { return m_bLoaded; }

private:
    CDBManager& m_db;
    bool m_bLoaded = false;
    // First row per extension wins, as in the single lookup.
    std::map<std::wstring, SharedText> m_names;
};
