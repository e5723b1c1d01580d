#pragma once
// Schedule: the weekly scans kept as scheduler jobs.
#include "ui/Page.h"

class CSchedulePage : public CKVPage {
public:
    CSchedulePage() : CKVPage(150) {}
};
