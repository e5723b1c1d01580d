/*
 * Builds the sandboxed world the engine tests run against, plus helpers they share. EngineWorld
 * points an environment at a per-test registry sandbox and temporary folder, opens the database,
 * and writes the registry shapes the tests need: ProgIds with sound or broken commands, defaults,
 * open-with lists and user choices, plus raw database rows. EventRecorder takes scanner callbacks
 * under a mutex, so tests can read its counts from their own thread. ImageOf snapshots a registry
 * subtree for exact before-and-after comparison, ImportWithRegedit runs regedit silently on an
 * undo file, and the wait helpers turn threaded scan and repair into blocking calls.
 */
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include "store/CppSQLite3.h"
#include "store/DBManager.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace kvtest {

// The classes and user roots are subkeys of one sandbox under HKEY_CURRENT_USER, named by full
// path as the undo files will name them. The manager opened at the end is discarded at once; its
// Open runs before any test touches the database.
EngineWorld::EngineWorld() {
    m_env.m_roots = m_sandbox.Roots();
    m_env.m_strClassesRootName = L"HKEY_CURRENT_USER\\" + m_sandbox.Path() + L"\\Classes";
    m_env.m_strCurrentUserName = L"HKEY_CURRENT_USER\\" + m_sandbox.Path() + L"\\User";
    m_env.m_platform = AssocPlatform{};
    m_env.m_strDatabaseFolder = m_folder.File(L"db");
    m_env.m_strDumpFolder = m_folder.Path();
    m_env.m_bNotifyShell = false;
    m_strProgram = m_folder.WriteFile(L"programs\\viewer.exe", "MZ");
    CDBManager db;
    db.Open(m_env.m_strDatabaseFolder);
}

void EngineWorld::SoundProgId(const std::wstring& progId) {
    RegistrySandbox::SetString(Classes(), progId + L"\\shell\\open\\command", L"", SoundCommand());
}

void EngineWorld::BrokenProgId(const std::wstring& progId) {
    RegistrySandbox::SetString(Classes(), progId + L"\\shell\\open\\command", L"", BrokenCommand());
}

void EngineWorld::ClassesDefault(const std::wstring& ext, const std::wstring& progId) {
    RegistrySandbox::SetString(Classes(), ext, L"", progId);
}

void EngineWorld::ClassesOpenWith(const std::wstring& ext, const std::wstring& progId) {
    // Open-with entries are empty REG_NONE values whose names are the ProgIds.
    RegistrySandbox::SetRaw(Classes(), ext + L"\\OpenWithProgIDs", progId, REG_NONE, nullptr, 0);
}

void EngineWorld::UserChoice(const std::wstring& ext, const std::wstring& progId) {
    RegistrySandbox::SetString(User(), std::wstring(kFileExts) + L"\\" + ext + L"\\UserChoice", L"ProgId", progId);
}

// The key is spelled OpenWithProgids here and OpenWithProgIDs under classes; registry names ignore
// case, and each is kept as written.
void EngineWorld::UserOpenWith(const std::wstring& ext, const std::wstring& progId) {
    RegistrySandbox::SetRaw(User(), std::wstring(kFileExts) + L"\\" + ext + L"\\OpenWithProgids", progId, REG_NONE,
                            nullptr, 0);
}

std::wstring EngineWorld::UserChoiceValue(const std::wstring& ext) const {
    return RegistrySandbox::GetString(User(), std::wstring(kFileExts) + L"\\" + ext + L"\\UserChoice", L"ProgId");
}

// Inserts a type row and an extension row straight through SQLite, with each call taking the next
// type id. The extension is stored without its dot, and mustScan as "1" or "0".
void EngineWorld::DatabaseExtension(const std::wstring& extNoDot, const std::wstring& category,
                                    const std::wstring& defaultType, bool mustScan) {
    CppSQLite3DB db;
    db.Open(win::JoinPath(m_env.m_strDatabaseFolder, L"kv_db.db"));
    const int typeId = m_nextTypeId++;
    const std::wstring id = std::to_wstring(typeId);
    db.ExecuteStatement(L"INSERT INTO type (id, name) VALUES (?1, ?2)", {id, category});
    db.ExecuteStatement(L"INSERT INTO extension (ext, type_id, default_filetype, must_scan) VALUES (?1, ?2, ?3, ?4)",
                        {extNoDot, id, defaultType, mustScan ? L"1" : L"0"});
}

// Opens its own manager on every call, so it can be used after the engine has written.
std::vector<std::wstring> EngineWorld::History() const {
    CDBManager db;
    db.Open(m_env.m_strDatabaseFolder);
    std::vector<std::wstring> lines;
    db.GetHistory(&lines);
    return lines;
}

void EngineWorld::Ignore(const std::wstring& ext, const std::wstring& category) {
    CDBManager db;
    db.Open(m_env.m_strDatabaseFolder);
    db.AddIgnored(ext, category);
}

// Lists .reg files in the backup folder by full path, in the order FindFirstFileW returns them;
// empty if the folder is missing or holds none.
std::vector<std::wstring> EngineWorld::BackupFiles() const {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data{};
    const std::wstring folder = m_env.BackupFolder();
    win::UniqueFindHandle find(::FindFirstFileW(win::JoinPath(folder, L"*.reg").c_str(), &data));
    if (!find) return files;
    do {
        files.push_back(win::JoinPath(folder, data.cFileName));
    } while (::FindNextFileW(find.get(), &data));
    return files;
}

int EventRecorder::OnScanComplete(ExtensionList*, BOOL bCompleted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nScanCompletions;
    m_bScanCompleted = bCompleted;
    return 1;
}

int EventRecorder::OnScanProgress(IFileExtension* pExtension) {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The name is recorded and the count taken under the lock, but m_onProgress runs after the
        // lock is released, so the hook can call the locked getters without deadlocking.
        m_progress.push_back(pExtension->GetName());
        count = m_progress.size();
    }
    if (m_onProgress) m_onProgress(count);
    return 1;
}

int EventRecorder::OnFixComplete(ExtensionList*, BOOL bCompleted) {
    // The hook runs before the lock is taken and before this completion is counted, so it sees the
    // previous count.
    if (m_onFix) m_onFix();
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nFixCompletions;
    m_bFixCompleted = bCompleted;
    return 1;
}

int EventRecorder::OnAssociationsChanged() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nAssociationsChanged;
    return 1;
}

std::vector<std::wstring> EventRecorder::Progress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}
int EventRecorder::ScanCompletions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nScanCompletions;
}
int EventRecorder::FixCompletions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFixCompletions;
}
BOOL EventRecorder::LastScanCompleted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bScanCompleted;
}
BOOL EventRecorder::LastFixCompleted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bFixCompleted;
}
int EventRecorder::AssociationsChanged() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nAssociationsChanged;
}

namespace {
// Creates the entry for path before opening, so every reached key appears even with no values; a
// key that fails to open stays empty and its children are skipped. Children recurse under
// backslash-joined paths.
void ImageInto(HKEY key, const std::wstring& path, RegistryImage& image) {
    auto& values = image[path];
    win::RegKey self;
    if (self.Open(key, L"", KEY_READ) != ERROR_SUCCESS) return;
    for (const auto& name : self.ValueNames()) {
        auto raw = self.ReadRaw(name.c_str());
        // Values that cannot be read are left out of the image.
        if (raw) values[name] = {raw->type, raw->data};
    }
    for (const auto& child : self.SubKeyNames()) {
        win::RegKey sub;
        if (sub.Open(self.get(), child, KEY_READ) == ERROR_SUCCESS)
            ImageInto(sub.get(), path.empty() ? child : path + L"\\" + child, image);
    }
}
}  // namespace

// Paths are relative to root, and root itself is stored under the empty string.
RegistryImage ImageOf(HKEY root) {
    RegistryImage image;
    ImageInto(root, L"", image);
    return image;
}

// Runs the system regedit with /S, for no prompts, on the given file. Returns true only if the
// process exits within two minutes; its exit code is not examined.
bool ImportWithRegedit(const std::wstring& regFile) {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring exe = std::wstring(windows) + L"\\regedit.exe";
    std::wstring command = L"\"" + exe + L"\" /S \"" + regFile + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Passes command.data() because CreateProcessW may modify the buffer holding its command line.
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    // Both returned handles are wrapped, so they are closed on every path out.
    win::UniqueKernelHandle thread(process.hThread);
    win::UniqueKernelHandle child(process.hProcess);
    return ::WaitForSingleObject(child.get(), 120000) == WAIT_OBJECT_0;
}

// Creates missing parent folders, then replaces any existing file. A failed ASSERT ends this
// function and fails the calling test.
void WriteFileAt(const std::wstring& path, const std::string& bytes) {
    win::CreateDirectories(win::FolderOf(path));
    win::UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::vector<std::wstring> NamesOf(const ExtensionList& list) {
    std::vector<std::wstring> names;
    for (const IFileExtension* record : list) names.push_back(record->GetName());
    return names;
}

// Null when there are no results yet or the name is absent.
CFileExtension* Result(CExtScanner& scanner, const std::wstring& name) {
    if (!scanner.m_pResults) return nullptr;
    auto it = scanner.m_pResults->find(name);
    return it == scanner.m_pResults->end() ? nullptr : it->second.get();
}

// Blocks until the scan thread finishes; false only when the thread could not start.
bool ScanAndWait(CExtScanner& scanner, const std::wstring& filter, CKVExtScannerCallbacks* callbacks) {
    if (!scanner.StartScanThread(filter, callbacks)) return false;
    scanner.WaitForScan();
    return true;
}

bool RepairAndWait(CExtScanner& scanner, CKVExtScannerCallbacks* callbacks) {
    if (!scanner.StartRepairThread(callbacks)) return false;
    scanner.WaitForRepair();
    return true;
}

}  // namespace kvtest
