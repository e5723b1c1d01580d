#pragma once
// "Save report…" of the results page: a standard save dialog, and the text, CSV or JSON writer of
// the report mode chosen by the file type.
#include <windows.h>

#include <string>

#include "engine/ExtScanner.h"

// Asks for a file and writes the report of the results there. Returns false when the user
// cancelled or the file could not be written (the user has then been told why).
bool SaveReportAs(HWND owner, const ExtensionList& results);

// Writes the report of the results to the path, in the form its ending asks for (".csv", ".json",
// text otherwise), whole or not at all. On failure the user is told why (owned by `owner`) and
// false is returned; an earlier file at the path stays as it was.
bool WriteReportFile(HWND owner, const std::wstring& path, const ExtensionList& results);

// The path the dialog's answer names: a name without one of the report endings gets the ending
// of the file type chosen in the dialog (1 text, 2 CSV, 3 JSON).
std::wstring ReportPathFor(const std::wstring& chosen, DWORD filterIndex);
