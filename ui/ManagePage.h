#pragma once
// Manage: the program of every action of every extension, and changing it.
#include "ui/Page.h"

class CManagePage : public CKVPage {
public:
    CManagePage() : CKVPage(292) {}
    // Associations changed (any thread): reloads soon when visible, else when next shown.
    void RequestReload();
};
