#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempFolder.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

using namespace kvtest;

namespace {

// Every kind of record an export meets: a sound default, a user's choice over a broken default,
// Open-With lists, a second verb, a broken type alone, and ProgIDs whose names need escaping or
// cannot be carried by XML at all.
void PlantExportWorld(EngineWorld& w) {
    w.SoundProgId(L"goodfile");
    RegistrySandbox::SetString(w.Classes(), L"goodfile\\shell\\edit\\command", L"", w.SoundCommand() + L" /edit");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".good", L"goodfile");
    w.ClassesDefault(L".bad", L"badfile");
    w.ClassesDefault(L".pick", L"badfile");
    w.UserChoice(L".pick", L"goodfile");
    w.ClassesOpenWith(L".pick", L"goodfile");
    w.UserOpenWith(L".pick", L"badfile");
    w.SoundProgId(L"a&b<c>\"d");
    w.ClassesDefault(L".amp", L"a&b<c>\"d");
    w.SoundProgId(L"tab\tfile");
    w.ClassesDefault(L".tab", L"tab\tfile");
    w.SoundProgId(L"caf\u00e9file");
    w.ClassesDefault(L".cafe", L"caf\u00e9file");
    w.SoundProgId(L"ctl\x01" L"file");
    w.ClassesDefault(L".ctl", L"ctl\x01" L"file");
}

struct ExportResult {
    KVExportRun run;
    std::vector<std::wstring> said;
    std::string bytes;
};

ExportResult Export(EngineWorld& w, const TempFolder& out, KVExportKind kind, const std::wstring& name) {
    ExportResult result;
    const std::wstring path = out.File(name);
    result.run = RunHeadlessExport(kind, path, [&](const std::wstring& line) { result.said.push_back(line); }, w.Env());
    result.bytes = ReadFileBytes(path);
    return result;
}

bool Said(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
}

TEST(DefaultAssociationsExportTest, OneEscapedAssociationPerCurrentTypeSortedByExtension) {
    EngineWorld w;
    PlantExportWorld(w);
    TempFolder out;
    const ExportResult result = Export(w, out, KVExportKind::DefaultAssociations, L"defaults.xml");
    // Under Wine the shell's display name of a program is its file name.
    const std::string app = "viewer.exe";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DefaultAssociations>\r\n"
        "  <Association Identifier=\".amp\" ProgId=\"a&amp;b&lt;c&gt;&quot;d\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".cafe\" ProgId=\"caf\xC3\xA9" "file\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".good\" ProgId=\"goodfile\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".pick\" ProgId=\"goodfile\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".tab\" ProgId=\"tab&#9;file\" ApplicationName=\"" + app + "\" />\r\n"
        "</DefaultAssociations>\r\n";
    EXPECT_EQ(result.bytes, expected);
    // The control character cannot be carried: the extension is left out and named, and the
    // exit says so; the broken one has no current type and is simply not there.
    EXPECT_EQ(result.run.result, KVExportResult::PartlyWritten);
    EXPECT_EQ(result.run.leftOut, std::vector<std::wstring>{L".ctl"});
    EXPECT_EQ(result.run.nWritten, 5u);
    EXPECT_TRUE(Said(result.said, L"Left out .ctl")) << result.said.size();
    EXPECT_TRUE(Said(result.said, L"Wrote 5 extensions to "));
}

TEST(DefaultAssociationsExportTest, AnUnwritablePathIsRefusedBeforeTheScanAndWritesNothing) {
    EngineWorld w;
    PlantExportWorld(w);
    TempFolder out;
    for (KVExportKind kind : {KVExportKind::DefaultAssociations, KVExportKind::Snapshot}) {
        std::vector<std::wstring> said;
        const KVExportRun run = RunHeadlessExport(kind, L"C:\\kv-nowhere\\folder\\x.xml",
                                                  [&](const std::wstring& line) { said.push_back(line); }, w.Env());
        EXPECT_EQ(run.result, KVExportResult::NotWritten);
        EXPECT_NE(run.strMessage.find(L"could not be written to \"C:\\kv-nowhere\\folder\\x.xml\""), std::wstring::npos)
            << run.strMessage;
        EXPECT_TRUE(said.empty());  // not even the scan started
    }
    // An earlier file at the path stays as it was when the new one cannot replace it.
    const std::wstring kept = out.WriteFile(L"kept.xml", "earlier");
    win::UniqueFileHandle locked(::CreateFileW(kept.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    const KVExportRun run = RunHeadlessExport(KVExportKind::DefaultAssociations, kept, [](const std::wstring&) {}, w.Env());
    EXPECT_EQ(run.result, KVExportResult::NotWritten);
    locked.reset();
    EXPECT_EQ(ReadFileBytes(kept), "earlier");
}

}  // namespace
