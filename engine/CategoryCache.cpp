/*
 * Loads the whole extension-to-category table once, in the constructor, and answers each lookup
 * from the map. When the file is missing or the query throws, every lookup goes to the database
 * manager's single query instead.
 */
#include "engine/CategoryCache.h"

#include "store/CppSQLite3.h"
#include "store/DBManager.h"
#include "win/Paths.h"
#include "win/Result.h"

CCategoryCache::CCategoryCache(CDBManager& db, const std::wstring& folder) : m_db(db) {
    const std::wstring file = win::JoinPath(folder, L"kv_db.db");
    // No folder or no file leaves m_bLoaded false, so every lookup takes the single-query path.
    if (folder.empty() || !win::FileExists(file)) return;
    try {
        CppSQLite3DB connection;
        connection.Open(file, true);
        CppSQLite3Query query =
            connection.ExecuteQuery(L"SELECT e.ext, t.name FROM type t, extension e WHERE e.type_id=t.id");
        // emplace keeps the first row for each extension and ignores later duplicates.
        for (; !query.AtEnd(); query.NextRow()) m_names.emplace(query.FieldText(0), query.FieldText(1));
        m_bLoaded = true;
    } catch (...) {
        KV_LOG_CAUGHT();
        m_names.clear();
    }
}

SharedText CCategoryCache::Lookup(const std::wstring& extension) {
    std::wstring key = extension;
    // Map keys carry no leading dot, so ".txt" and "txt" find the same entry. The fallback query
    // still gets the extension as given.
    if (!key.empty() && key[0] == L'.') key.erase(0, 1);
    if (!m_bLoaded) {
        std::wstring name;
        return m_db.GetTypeName(extension, name) ? SharedText(std::move(name)) : SharedText();
    }
    auto it = m_names.find(key);
    return it == m_names.end() ? SharedText() : it->second;
}
