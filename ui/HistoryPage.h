#pragma once
// History: what the program changed, newest first.
#include "ui/Page.h"

class CHistoryPage : public CKVPage {
public:
    CHistoryPage() : CKVPage(319) {}
};
