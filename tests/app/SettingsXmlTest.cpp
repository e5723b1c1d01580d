/*
 * Writes settings documents into a temporary folder as wide-character bytes and checks what
 * LoadSettingsXml takes from them. It takes the first element of each name anywhere in the tree,
 * cut to kMaxSettingLength, and adds the affiliate id to the support address. Bad or missing files
 * must give empty fields, and entities declared in a DOCTYPE must not be expanded.
 */
#include <gtest/gtest.h>

#include "store/ProductSettings.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

namespace {

// Copies the wide string's bytes as they lie in memory, after an optional byte-order mark, so the
// loader is tested both with and without one.
std::string Utf16(const std::wstring& text, bool bom) {
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

ProductSettings Load(const kvtest::TempFolder& folder, const std::wstring& xml, bool bom = true,
                     const std::wstring& affiliate = L"0") {
    return LoadSettingsXml(folder.WriteFile(L"settings.xml", Utf16(xml, bom)), affiliate);
}

TEST(SettingsXml, FirstElementInDocumentOrderAtAnyDepth) {
    kvtest::TempFolder folder;
    const std::wstring xml =
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        L"<root><a><b><APPNAME>Nested</APPNAME></b></a><APPNAME>Later</APPNAME>"
        L"<appname>lower</appname><EXENAME>Kavendor.exe</EXENAME><PID/><CPID>7</CPID>"
        L"<VENDID><![CDATA[v<1>]]></VENDID><URLSUPPORT>https://s/?a=1</URLSUPPORT></root>";
    for (bool bom : {true, false}) {
        ProductSettings s = Load(folder, xml, bom, L"42");
        EXPECT_EQ(s.APPNAME, L"Nested");
        EXPECT_EQ(s.EXENAME, L"Kavendor.exe");
        EXPECT_EQ(s.VENDID, L"v<1>");
        EXPECT_EQ(s.PID, L"");
        EXPECT_EQ(s.LANGID, L"");
        EXPECT_EQ(s.URLSUPPORT, L"https://s/?a=1&uid=42");
        EXPECT_EQ(s.GetSupportUrl(), L"https://s/?a=1&uid=42&cpid=7&pid=");
    }
}

TEST(SettingsXml, NamesAreCaseSensitiveAndTextIsCut) {
    kvtest::TempFolder folder;
    std::wstring longText(300, L'z');
    // The file has no URLSUPPORT element and the affiliate id is empty.
    ProductSettings s = Load(folder, L"<r><appname>x</appname><APPVER>" + longText + L"</APPVER></r>", true, L"");
    EXPECT_EQ(s.APPNAME, L"");
    // The 300 characters are cut to the first 255.
    EXPECT_EQ(s.APPVER, longText.substr(0, 255));
    // No URLSUPPORT element: the maker's address, without the affiliate suffix.
    EXPECT_EQ(s.URLSUPPORT, kDefaultSupportUrl);
}

TEST(SettingsXml, FirstOccurrenceWithoutTextLeavesFieldEmpty) {
    kvtest::TempFolder folder;
    // The first PID has no text, so the later 9 is not used. The empty affiliate id is written as
    // uid=0.
    ProductSettings s = Load(folder, L"<r><PID></PID><PID>9</PID><URLSUPPORT>u?x</URLSUPPORT></r>", true, L"");
    EXPECT_EQ(s.PID, L"");
    EXPECT_EQ(s.URLSUPPORT, L"u?x&uid=0");
}

TEST(SettingsXml, DoctypeIsAcceptedAndIgnored) {
    kvtest::TempFolder folder;
    ProductSettings s = Load(folder, L"<?xml version=\"1.0\"?><!DOCTYPE settings [<!ELEMENT settings ANY>]>"
                                     L"<settings><APPNAME>Kavendor</APPNAME></settings>");
    EXPECT_EQ(s.APPNAME, L"Kavendor");
}

TEST(SettingsXml, BadFilesGiveAnEmptyRecord) {
    kvtest::TempFolder folder;
    struct Case {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"malformed", Utf16(L"<r><APPNAME>x</APPNAME><unclosed></r>", true)},
        {"not xml", Utf16(L"just some text", true)},
        {"binary", std::string("\x00\x01\x02\x03\xFF\xFF\x00", 7)},
    };
    for (const auto& c : cases) {
        // The same file name is rewritten for each case, so each load sees only that case's bytes.
        ProductSettings s = LoadSettingsXml(folder.WriteFile(L"bad.xml", c.bytes), L"0");
        EXPECT_EQ(s.APPNAME, L"") << c.label;
        EXPECT_EQ(s.URLSUPPORT, L"") << c.label;
    }
    ProductSettings missing = LoadSettingsXml(folder.File(L"does-not-exist.xml"), L"0");
    EXPECT_EQ(missing.URLSUPPORT, L"");
    // With every field empty, the support address is just the two query parameters with no values.
    EXPECT_EQ(missing.GetSupportUrl(), L"&cpid=&pid=");
}

// Each level refers eight times to the one below. Expanded, &d; alone would be 10 × 8 × 8 × 8 =
// 5120 letters, and ten of them 51200. The test expects no run of letters at all and a length
// within the limit.
TEST(SettingsXml, DeclaredEntitiesAreNeverExpanded) {
    kvtest::TempFolder folder;
    const std::wstring xml =
        L"<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        L"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        L"<r><APPNAME>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</APPNAME><EXENAME>k.exe</EXENAME></r>";
    ProductSettings s = Load(folder, xml);
    EXPECT_EQ(s.APPNAME.find(L"aaaa"), std::wstring::npos);
    EXPECT_LE(s.APPNAME.size(), kMaxSettingLength);
}

TEST(SettingsXml, ShippedFileReads) {
    // KV_SHIPPED_SETTINGS holds a UTF-8 path, which is converted to wide characters for the
    // loader.
    ProductSettings s = LoadSettingsXml(win::Utf8ToWide(KV_SHIPPED_SETTINGS), L"0");
    EXPECT_EQ(s.APPNAME, L"Kavendor");
    EXPECT_EQ(s.EXENAME, L"Kavendor.exe");
    EXPECT_EQ(s.COMPANYNAME, L"Velmora");
}

}  // namespace
