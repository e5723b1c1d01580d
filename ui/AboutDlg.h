#pragma once
// About: product name and version, update commands, support links.
#include "ui/Page.h"

class CAboutDlg : public CKVPage {
public:
    CAboutDlg() : CKVPage(291) {}
};
