#pragma once
// "Save report…" of the results page: a standard save dialog, and the text, CSV or JSON writer of
// the report mode chosen by the file type.
#include <windows.h>

#include "engine/ExtScanner.h"

// Asks for a file and writes the report of the results there. Returns false when the user
// cancelled or the file could not be written (the user has then been told why).
bool SaveReportAs(HWND owner, const ExtensionList& results);
