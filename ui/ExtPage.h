#pragma once
// Extension details: information on the extensions the user chose, one after another.
#include <vector>
#include "assoc/FileExtension.h"
#include "ui/Page.h"

class CExtPage : public CKVPage {
public:
    CExtPage() : CKVPage(296) {}
    // The extensions to show, in order; called before the frame shows the page.
    void Load(const std::vector<IFileExtension*>& extensions);
};
