#pragma once
// Repair results: what was fixed, what still needs a program, Find Software.
#include "engine/ExtScanner.h"
#include "ui/Page.h"

class CFixResultsPage : public CKVPage {
public:
    CFixResultsPage() : CKVPage(294) {}
    // Fills the page from a repair's results, or a single healthy extension's scan (null: the scan failed).
    void Fill(ExtensionList* results);
};
