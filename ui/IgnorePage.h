#pragma once
// Ignore: the extensions left out of scans, to bring back.
#include "ui/Page.h"

class CIgnorePage : public CKVPage {
public:
    CIgnorePage() : CKVPage(286) {}
};
