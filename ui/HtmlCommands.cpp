/*
 * Recognises "app:" addresses in any case, maps the name after the prefix to command ids through a
 * caller's table, and builds the fixed loading document.
 */
#include "ui/HtmlCommands.h"

namespace {
constexpr wchar_t kAppPrefix[] = L"app:";
// Must equal the character count of kAppPrefix, because both the prefix test and the name's start
// use it.
constexpr int kAppPrefixLength = 4;

bool EqualNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength) {
    // Ordinal comparison ignoring case; a length of -1 means the string runs to its terminator.
    return ::CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}
}  // namespace

bool IsAppCommandUrl(const std::wstring& url) {
    return url.size() >= kAppPrefixLength && EqualNoCase(url.c_str(), kAppPrefixLength, kAppPrefix, kAppPrefixLength);
}

std::vector<UINT> FindAppCommands(const HtmlCommand* table, const std::wstring& url) {
    std::vector<UINT> commands;
    if (!table || !IsAppCommandUrl(url)) return commands;
    const std::wstring name = url.substr(kAppPrefixLength);
    // "app:" with nothing after it gives no commands.
    if (name.empty()) return commands;
    // Duplicate names give one id each, so "APP:Close" against two "close" entries gives both ids.
    for (const HtmlCommand* entry = table; entry->name; ++entry) {
        if (EqualNoCase(name.c_str(), static_cast<int>(name.size()), entry->name, -1))
            commands.push_back(entry->command);
    }
    return commands;
}

std::wstring LoadingDocumentHtml() {
    // No border, no scroll bars, the page's grey; the two blanks of the text are kept.
    return L"<html><head><style type=\"text/css\">"
           L"body{padding:0;margin:0;border:0;overflow:hidden;background-color:#F5F5F5;"
           L"font-family:Verdana,Arial,sans-serif;font-size:10px}"
           L"table{font-family:Verdana,Arial,sans-serif;font-size:12px}"
           L"</style></head><body scroll=\"no\">"
           L"<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td>"
           L"Loading...&nbsp; Please wait.</td></tr></table></body></html>";
}
