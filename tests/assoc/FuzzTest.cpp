/*
 * Stresses the association reader with generated input and checks invariants rather than exact
 * results. One test resolves thousands of random command lines on a plain and a WOW64 utility and
 * compares a caching utility with the plain one. Another fills the sandbox with values of random
 * type and size and runs each record through CheckRecord. A third reads extensions while a second
 * thread keeps rewriting and deleting the ProgID they share. Random wraps a fixed-seed mt19937, so
 * every run sees the same input.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "assoc/AssocReader.h"
#include "tests/assoc/AssocTestUtil.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

using kvtest::RegistrySandbox;

namespace {

class Random {
public:
    explicit Random(uint32_t seed) : m_engine(seed) {}
    // The n == 0 case returns 0 instead of taking a remainder by zero.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(m_engine() % n) : 0; }
    std::vector<BYTE> Bytes(size_t maxBytes) {
        // The length is drawn from 0 to maxBytes inclusive, so Bytes(16) yields 0 to 16 bytes.
        std::vector<BYTE> bytes(Below(static_cast<uint32_t>(maxBytes + 1)));
        // Each draw keeps only its low eight bits.
        for (auto& b : bytes) b = static_cast<BYTE>(m_engine());
        return bytes;
    }

private:
    std::mt19937 m_engine;
};

// Command lines assembled from the pieces the resolver reacts to, plus noise.
std::wstring RandomCommand(Random& random, const std::wstring& folder) {
    // The pieces include the test folder, so some commands name the app.exe and mod.dll the test
    // writes. They also include a 300-character run that goes beyond MAX_PATH, and non-ASCII
    // characters.
    const std::wstring pieces[] = {
        L"\"", L"%1", L"%*", L" ", L"rundll32.exe ", L"rundll32 ", L",", L"@", L".exe ", L".dll ", L".bat ",
        L" /", L"/s", L"%systemroot%", L"%SystemRoot%\\system32\\", L"%programfiles%", L"%commonprogramfiles%",
        L"%kvt_dir%", L"%", folder, L"\\app.exe", L"\\mod.dll", L"\\app", L"notepad", L"notepad.exe", L"c:", L"\\",
        L"..", L";", std::wstring(300, L'a'), std::wstring(1, static_cast<wchar_t>(0x263A)), L"\x00e9",
        L"kvnothing.exe", L"-101",
    };
    std::wstring command;
    // Each command joins 1 to 8 pieces.
    for (uint32_t n = 1 + random.Below(8); n > 0; --n) command += pieces[random.Below(std::size(pieces))];
    return command;
}

// Any type, any shape: text, text without terminator, odd counts, numbers, multi-strings, noise.
void WriteHostile(Random& random, HKEY root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& plausible) {
    // The last entry is outside the defined REG_ types.
    static const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_QWORD, REG_NONE, 0x1234};
    DWORD type = types[random.Below(std::size(types))];
    std::vector<BYTE> bytes;
    // There are four cases: plausible text, up to 16 random bytes, up to 4096 random bytes, or no
    // data.
    switch (random.Below(4)) {
        case 0: {  // the plausible text, perhaps cut
            const BYTE* begin = reinterpret_cast<const BYTE*>(plausible.c_str());
            // The copy includes the terminating null, which makes (size + 1) wide characters in
            // bytes.
            bytes.assign(begin, begin + (plausible.size() + 1) * sizeof(wchar_t));
            // Dropping one byte leaves an odd byte count, and dropping two removes the terminator.
            bytes.resize(bytes.size() - random.Below(3));
            break;
        }
        case 1: bytes = random.Bytes(16); break;
        case 2: bytes = random.Bytes(4096); break;
        default: break;  // empty
    }
    // An empty value is written as a null data pointer with size 0.
    RegistrySandbox::SetRaw(root, key, name, type, bytes.empty() ? nullptr : bytes.data(),
                            static_cast<DWORD>(bytes.size()));
}

// "NoOpen" stands for a type marked as never to be opened: sound without a program.
bool ProgramExists(const std::wstring& path) {
    if (path == L"NoOpen") return true;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A directory does not count as an existing program.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What the user relies on, whatever the registry held: a type called sound reaches a program that
// exists, a problem is reported exactly where a type the shell would use reaches none, and the
// type shown as current is a sound one.
void CheckRecord(const CFileExtension& record) {
    const std::string name = win::WideToUtf8(record.m_strName);
    // Only types not marked broken must reach an existing program, but every verb path is checked
    // whether or not its type is broken.
    auto checkType = [&](const CFileTypeInfo& type) {
        if (!type.m_bBroken && !type.m_strProgramPath.empty()) {
            EXPECT_TRUE(ProgramExists(type.m_strProgramPath)) << name << ": " << win::WideToUtf8(type.m_strProgramPath);
        }
        for (const auto& [verbName, verb] : type.m_mapVerbs) {
            if (!verb->m_strProgramPath.empty()) {
                EXPECT_TRUE(ProgramExists(verb->m_strProgramPath)) << name << " verb " << win::WideToUtf8(verbName);
            }
        }
    };
    checkType(record.m_userChoice);
    checkType(record.m_classesDefault);
    for (const auto& type : record.m_classesOpenWith) checkType(*type);
    for (const auto& type : record.m_userOpenWith) checkType(*type);

    // A default with an empty ProgID must not raise the default problem bit, even when it is
    // flagged broken.
    const bool defaultBroken = !record.m_classesDefault.m_strProgID.empty() && record.m_classesDefault.m_bBroken;
    EXPECT_EQ((record.GetProblems() & EXT_PROBLEM_CLASSES_DEFAULT) != 0, defaultBroken) << name;
    // A record may have no current type, and then this check is skipped.
    if (const CFileTypeInfo* current = record.CurrentType()) {
        EXPECT_FALSE(current->m_bBroken) << name;
        if (!current->m_strProgramPath.empty()) {
            EXPECT_TRUE(ProgramExists(current->m_strProgramPath)) << name;
        }
    }
    for (const auto& [appName, openApp] : record.GetOpenWithApps()) {
        EXPECT_TRUE(ProgramExists(openApp->GetProgramPath())) << name << " offers " << win::WideToUtf8(appName);
    }
    // Dumping must produce text whatever the reader stored.
    EXPECT_FALSE(DumpExtension(record).empty());
}

}  // namespace

TEST(AssocFuzz, GeneratedCommandsStayWithinBounds) {
    kvtest::TempFolder folder;
    folder.WriteFile(L"app.exe", "MZ");
    folder.WriteFile(L"mod.dll", "MZ");
    // Setting KVT_DIR makes the %kvt_dir% piece expand into the test folder.
    kvtest::ScopedEnv dir(L"KVT_DIR", folder.Path().c_str());
    RegistrySandbox sandbox;
    // The WOW64 utility must meet the same bounds as the plain one.
    AssocPlatform wow = kvtest::PlainPlatform();
    wow.bWow64 = 1;
    CFileExtRegUtil utils[] = {CFileExtRegUtil(sandbox.Roots(), kvtest::PlainPlatform()),
                               CFileExtRegUtil(sandbox.Roots(), wow)};
    // A caching utility must give exactly what the plain one gives, hit or miss.
    CFileExtRegUtil cached(sandbox.Roots(), kvtest::PlainPlatform());
    // The cache is compared only with utils[0], which shares its platform.
    cached.EnableResolveCache(true);
    Random random(20261211);
    size_t resolved = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::wstring command = RandomCommand(random, folder.Path());
        for (const auto& util : utils) {
            std::wstring text = command;
            bool ok = util.ResolveCommand(text);
            // Resolved text may grow to at most max(input length, MAX_PATH) + 4; a 20-character
            // command may therefore become up to 264 characters.
            EXPECT_LE(text.size(), std::max<size_t>(command.size(), MAX_PATH) + 4) << win::WideToUtf8(command);
            if (ok) {
                ++resolved;
                // A successful resolve yields either the literal %1 or a file the utility itself
                // reports as existing.
                EXPECT_TRUE(text == L"%1" || util.FileExists(text)) << win::WideToUtf8(command);
            }
            // Comparing addresses selects the plain utility.
            if (&util == &utils[0]) {
                // The first call may miss the cache and the second should hit it, and both must
                // match the uncached result.
                for (int twice = 0; twice < 2; ++twice) {
                    std::wstring again = command;
                    EXPECT_EQ(cached.ResolveCommand(again), ok) << win::WideToUtf8(command);
                    EXPECT_EQ(again, text) << win::WideToUtf8(command);
                }
            }
        }
    }
    // Both outcomes must occur, or the generator tests nothing.
    EXPECT_GT(resolved, 100u);
    // The count covers both utilities, so it is taken out of 8000 attempts.
    EXPECT_LT(resolved, 7000u);
}

TEST(AssocFuzz, HostileRegistryReadsAsEmptyOrBroken) {
    kvtest::TempFolder folder;
    std::wstring app = folder.WriteFile(L"app.exe", "MZ");
    RegistrySandbox sandbox;
    CFileExtRegUtil util(sandbox.Roots(), kvtest::PlainPlatform());
    Random random(77);
    const std::wstring fileExts = KV_FILEEXTS_KEY;
    const int extensions = 150;
    // Only fz0 to fz59 are written as ProgIDs. Draws from 70 therefore sometimes name a ProgID
    // that has no key.
    auto progIdName = [&](uint32_t n) { return L"fz" + std::to_wstring(n); };
    for (uint32_t p = 0; p < 60; ++p) {
        const std::wstring progId = progIdName(p);
        const std::wstring target = progIdName(random.Below(60));
        // There are only 20 CLSIDs, so ProgIDs share CLSID keys and later writes overwrite earlier
        // ones. Random targets can also close redirect cycles.
        const std::wstring clsid = L"{F" + std::to_wstring(random.Below(20)) + L"}";
        switch (random.Below(5)) {
            case 0:
                WriteHostile(random, sandbox.Classes(), progId + L"\\shell\\open\\command", L"",
                             L"\"" + app + L"\" \"%1\"");
                WriteHostile(random, sandbox.Classes(), progId + L"\\shell", L"", L"open");
                break;
            case 1:
                WriteHostile(random, sandbox.Classes(), progId + L"\\CLSID", L"", clsid);
                WriteHostile(random, sandbox.Classes(), L"CLSID\\" + clsid + L"\\ProgID", L"", target);
                break;
            case 2:
                WriteHostile(random, sandbox.Classes(), L"CLSID\\" + clsid + L"\\InProcServer32", L"", app);
                WriteHostile(random, sandbox.Classes(), progId + L"\\CLSID", L"", clsid);
                break;
            case 3:
                WriteHostile(random, sandbox.Classes(), progId, L"NoOpen", L"");
                WriteHostile(random, sandbox.Classes(), progId + L"\\shell\\" + std::wstring(200, L'v') + L"\\command",
                             L"", std::wstring(5000, L'x'));
                break;
            default:
                // In this case the ProgID value names the CLSID key's own path, and the ProgID's
                // default points back at that key.
                WriteHostile(random, sandbox.Classes(), L"CLSID\\" + clsid + L"\\ProgID", L"",
                             L"CLSID\\" + clsid);
                WriteHostile(random, sandbox.Classes(), progId, L"", L"CLSID\\" + clsid);
                break;
        }
    }
    for (int e = 0; e < extensions; ++e) {
        const std::wstring ext = L".fz" + std::to_wstring(e);
        const std::wstring userKey = fileExts + L"\\" + ext;
        WriteHostile(random, sandbox.Classes(), ext, L"", progIdName(random.Below(70)));
        if (random.Below(4) == 0) WriteHostile(random, sandbox.Classes(), ext, L"NoOpen", L"");
        // OpenWithProgIDs entries are written with proper strings, so the list names stay well
        // formed while the ProgIDs they name may be hostile.
        RegistrySandbox::SetString(sandbox.Classes(), ext + L"\\OpenWithProgIDs", progIdName(random.Below(70)), L"");
        WriteHostile(random, sandbox.User(), userKey + L"\\UserChoice", L"ProgID", progIdName(random.Below(70)));
        WriteHostile(random, sandbox.User(), userKey + L"\\UserChoice", L"Application", L"app.exe");
        RegistrySandbox::SetString(sandbox.User(), userKey + L"\\OpenWithProgIDs", progIdName(random.Below(70)), L"");
        WriteHostile(random, sandbox.User(), userKey + L"\\OpenWithList", L"a", L"app.exe");
    }
    WriteHostile(random, sandbox.Classes(), L"Applications\\app.exe\\shell", L"", L"open");
    // This registers app.exe under the * OpenWithList.
    RegistrySandbox::SetString(sandbox.Classes(), L"*\\OpenWithList\\app.exe", L"", L"");

    std::vector<std::wstring> names;
    // Both roots feed one list, which may hold duplicates. Every .fzN key is created under
    // Classes, so at least 150 names must appear.
    util.EnumExtensionKeys(sandbox.Classes(), names);
    util.EnumExtensionKeys(sandbox.User(), names);
    ASSERT_GE(names.size(), static_cast<size_t>(extensions));
    for (const auto& name : names) {
        CFileExtension record(name);
        util.ReadExtension(record);
        util.CollectOpenWithApps(record);
        CheckRecord(record);
    }
    OpenAppMap all;
    // Every application in the full list must point at an existing program, whatever hostile
    // values were stored for it.
    util.LoadApplicationList(all);
    for (const auto& [name, openApp] : all) EXPECT_TRUE(ProgramExists(openApp->GetProgramPath())) << win::WideToUtf8(name);
}

TEST(AssocFuzz, KeysChangingDuringReadsNeverBreakTheReader) {
    kvtest::TempFolder folder;
    std::wstring app = folder.WriteFile(L"app.exe", "MZ");
    RegistrySandbox sandbox;
    // All 20 extensions point at the one ProgID churn, both as default and in OpenWithProgIDs.
    for (int i = 0; i < 20; ++i) {
        std::wstring ext = L".ch" + std::to_wstring(i);
        RegistrySandbox::SetString(sandbox.Classes(), ext, L"", L"churn");
        RegistrySandbox::SetString(sandbox.Classes(), ext + L"\\OpenWithProgIDs", L"churn", L"");
    }
    std::atomic<bool> stop{false};
    // Another program rewriting the type's verbs all the time.
    std::thread writer([&] {
        // The writer uses its own utility instance, separate from the reader's.
        CFileExtRegUtil own(sandbox.Roots(), kvtest::PlainPlatform());
        for (int round = 0; !stop; ++round) {
            for (int v = 0; v < 6; ++v)
                RegistrySandbox::SetString(sandbox.Classes(), L"churn\\shell\\verb" + std::to_wstring(v) + L"\\command",
                                           L"", L"\"" + app + L"\" \"%1\"");
            // Verbs are written and then their shell key is deleted, and every third round the
            // whole churn key goes too. The reader therefore meets a full, partial or missing
            // ProgID.
            own.DeleteKeyTree(sandbox.Classes(), L"churn\\shell");
            if (round % 3 == 0) own.DeleteKeyTree(sandbox.Classes(), L"churn");
        }
    });
    CFileExtRegUtil util(sandbox.Roots(), kvtest::PlainPlatform());
    // This gives 60 passes over 20 extensions, 1200 reads in all.
    for (int pass = 0; pass < 60; ++pass) {
        for (int i = 0; i < 20; ++i) {
            CFileExtension record(L".ch" + std::to_wstring(i));
            util.ReadExtension(record);
            CheckRecord(record);
        }
    }
    // The writer holds sandbox and app by reference and must be joined before they go out of
    // scope; destroying a joinable std::thread terminates the program.
    stop = true;
    writer.join();
}
