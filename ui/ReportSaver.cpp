#include "ui/ReportSaver.h"

bool SaveReportAs(HWND, const ExtensionList&) { return false; }
