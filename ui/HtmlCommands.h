#pragma once
// What the embedded browser does without an HTML engine in the way: the "app:" commands that a
// page asks of the program instead of navigating, and the document shown while a page loads.
#include <windows.h>

#include <string>
#include <vector>

// One command a page may ask for with "app:<name>"; a table ends with an entry without a name.
struct HtmlCommand {
    const wchar_t* name;
    UINT command;
};

// Whether the address is a command of the program ("app:" in any case) rather than a page.
bool IsAppCommandUrl(const std::wstring& url);
// The command ids of every table entry whose name is the text after "app:" (any case), in table
// order; empty for an address that is not a command or a command the table does not know.
std::vector<UINT> FindAppCommands(const HtmlCommand* table, const std::wstring& url);

// The document written into the browser while the first page loads.
std::wstring LoadingDocumentHtml();
