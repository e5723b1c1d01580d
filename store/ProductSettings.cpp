/*
 * Loads the product settings from a UTF-16 XML file into a ProductSettings value and keeps one
 * shared instance. LoadSettingsXml reads the whole file, decodes it and strips any document type
 * declaration. ParseDocument then walks the nodes with XmlLite and copies the text of known
 * elements into the members listed in kFields. Any failure along that path yields a
 * default-constructed ProductSettings rather than a partly filled one. Finally the support address
 * gets a uid suffix, or falls back to kDefaultSupportUrl when the file holds no URLSUPPORT text.
 */
#include "store/ProductSettings.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <initguid.h>
#include <xmllite.h>

#include <array>
#include <vector>

#include "win/ComPtr.h"
#include "win/Platform.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

// Used as it is, with no uid suffix, when the file names no support address.
const wchar_t kDefaultSupportUrl[] = L"https://www.velmora.com/support/";

namespace {

// Larger files are treated like empty ones, so the whole document fits in one ReadFile call and in
// the UINT size that SHCreateMemStream takes.
constexpr DWORD kMaxSettingsFileBytes = 4u * 1024u * 1024u;

// Ties an element name to the string member it fills, so the parser can assign any field by its
// index.
struct FieldSlot {
    const wchar_t* name;
    std::wstring ProductSettings::*field;
};

// URLSUPPORT must stay last, because ParseDocument reports whether it was found by looking at the
// final slot.
constexpr std::array<FieldSlot, 9> kFields = {{
    {L"VENDID", &ProductSettings::VENDID},
    {L"APPNAME", &ProductSettings::APPNAME},
    {L"APPVER", &ProductSettings::APPVER},
    {L"EXENAME", &ProductSettings::EXENAME},
    {L"COMPANYNAME", &ProductSettings::COMPANYNAME},
    {L"LANGID", &ProductSettings::LANGID},
    {L"CPID", &ProductSettings::CPID},
    {L"PID", &ProductSettings::PID},
    {L"URLSUPPORT", &ProductSettings::URLSUPPORT},
}};

std::string ReadWholeFile(const std::wstring& path) {
    win::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    // Missing, empty, unreadable or over-limit files all return an empty string, which the caller
    // treats as failure.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxSettingsFileBytes) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return {};
    // After a short read, only the bytes actually read are kept.
    bytes.resize(got);
    return bytes;
}

// The document is UTF-16 little-endian, with or without a byte-order mark.
std::wstring DecodeUtf16(const std::string& bytes) {
    size_t offset = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        offset = 2;
    // An odd trailing byte is dropped: 7 bytes with a mark give (7 - 2) / 2 = 2 characters.
    std::wstring text((bytes.size() - offset) / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(text.data(), bytes.data() + offset, text.size() * sizeof(wchar_t));
    return text;
}

// A document type declaration is accepted and ignored: it is taken out before parsing, so no
// declared entity is ever expanded. Returns false when the declaration never ends.
bool RemoveDoctype(std::wstring& text) {
    // Only the first declaration is removed.
    const size_t start = text.find(L"<!DOCTYPE");
    if (start == std::wstring::npos) return true;
    wchar_t quote = 0;
    int bracketDepth = 0;
    // Scanning starts after the nine characters of "<!DOCTYPE". Quoted text hides brackets and
    // '>', and a '>' ends the declaration only outside the internal subset's brackets.
    for (size_t i = start + 9; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L'[') {
            ++bracketDepth;
        } else if (c == L']') {
            --bracketDepth;
        } else if (c == L'>' && bracketDepth <= 0) {
            text.erase(start, i - start + 1);
            return true;
        }
    }
    return false;
}

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

struct OpenElement {
    int fieldIndex;  // the field this element is the first occurrence of, or -1
};

bool ParseDocument(const std::wstring& text, ProductSettings& settings, bool& urlSupportFound) {
    // The reader is handed the text with a byte-order mark so it never has to guess the encoding.
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    win::UniqueModule xmllite(win::LoadSystemLibrary(L"xmllite.dll"));
    if (!xmllite) return false;
    auto create = reinterpret_cast<CreateXmlReaderFn>(
        reinterpret_cast<void*>(::GetProcAddress(xmllite.get(), "CreateXmlReader")));
    if (!create) return false;

    bool ok = false;
    {
        // The stream and reader live in this block, so they are released while xmllite.dll is
        // still loaded.
        auto stream = win::ComPtr<IStream>::Attach(
            ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
        win::ComPtr<IXmlReader> reader;
        if (!stream || FAILED(create(IID_IXmlReader, reader.put_void(), nullptr))) return false;
        // Prohibiting DTD processing stops parsing if a declaration is still present.
        reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
        if (FAILED(reader->SetInput(stream.get()))) return false;

        std::array<bool, kFields.size()> seen{};
        std::array<bool, kFields.size()> assigned{};
        std::vector<OpenElement> open;
        bool sawElement = false;
        XmlNodeType type;
        HRESULT hr;
        while ((hr = reader->Read(&type)) == S_OK) {
            if (type == XmlNodeType_Element) {
                sawElement = true;
                const wchar_t* name = nullptr;
                UINT length = 0;
                if (FAILED(reader->GetLocalName(&name, &length))) return false;
                // Names are matched whole, with their prefix, exactly and case-sensitively.
                const wchar_t* qualified = nullptr;
                UINT qualifiedLength = 0;
                if (SUCCEEDED(reader->GetQualifiedName(&qualified, &qualifiedLength))) {
                    name = qualified;
                    length = qualifiedLength;
                }
                std::wstring_view elementName(name, length);
                int fieldIndex = -1;
                for (size_t i = 0; i < kFields.size(); ++i) {
                    // Only the first element with a given name claims the field. Later elements of
                    // that name are pushed with -1, so their text is ignored.
                    if (!seen[i] && elementName == kFields[i].name) {
                        seen[i] = true;
                        fieldIndex = static_cast<int>(i);
                        break;
                    }
                }
                // An empty element produces no EndElement, so pushing it would leave the stack
                // unbalanced.
                if (!reader->IsEmptyElement()) open.push_back({fieldIndex});
            } else if (type == XmlNodeType_EndElement) {
                if (!open.empty()) open.pop_back();
            } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
                // Text counts only when its innermost open element claimed a field, so text inside
                // a nested child is skipped. Only the first text or CDATA node is kept, cut to
                // kMaxSettingLength.
                if (open.empty() || open.back().fieldIndex < 0) continue;
                size_t index = static_cast<size_t>(open.back().fieldIndex);
                if (assigned[index]) continue;
                const wchar_t* value = nullptr;
                UINT length = 0;
                if (FAILED(reader->GetValue(&value, &length))) return false;
                assigned[index] = true;
                settings.*kFields[index].field = std::wstring(value, std::min<size_t>(length, kMaxSettingLength));
            }
        }
        // The end of a document with a root element; anything else is not well-formed.
        ok = hr == S_FALSE && sawElement && open.empty();
        // The caller uses this to decide between suffixing URLSUPPORT and replacing it.
        urlSupportFound = assigned[kFields.size() - 1];
    }
    return ok;
}

}  // namespace

std::wstring ProductSettings::GetSupportUrl() const {
    // For example, URLSUPPORT "u", CPID "3" and PID "7" give "u&cpid=3&pid=7".
    return win::Format(L"%ls&cpid=%ls&pid=%ls", URLSUPPORT.c_str(), CPID.c_str(), PID.c_str());
}

ProductSettings LoadSettingsXml(const std::wstring& settingsFile, const std::wstring& affiliateId) {
    // An empty affiliate id becomes "&uid=0".
    const std::wstring uidSuffix = win::Format(L"&uid=%ls", affiliateId.empty() ? L"0" : affiliateId.c_str());
    std::string bytes = ReadWholeFile(settingsFile);
    if (bytes.empty()) return {};
    std::wstring text = DecodeUtf16(bytes);
    if (!RemoveDoctype(text)) return {};
    ProductSettings settings;
    bool urlSupportFound = false;
    if (!ParseDocument(text, settings, urlSupportFound)) return {};
    // With an empty affiliate id, a found address "u" becomes "u&uid=0". A missing one is replaced
    // by the default without any suffix.
    if (urlSupportFound)
        settings.URLSUPPORT += uidSuffix;
    else
        settings.URLSUPPORT = kDefaultSupportUrl;
    return settings;
}

ProductSettings& GetProductSettings() {
    // This function-local static is built on the first call and shared by every caller, who can
    // change it through the returned reference.
    static ProductSettings settings;
    return settings;
}
