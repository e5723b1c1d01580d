#pragma once
// Repair progress: animation, marquee, elapsed time, Cancel.
#include "engine/ExtScanner.h"
#include "ui/Page.h"

class CFixProgressPage : public CKVPage {
public:
    CFixProgressPage() : CKVPage(293) {}
    // The frame's StartFix calls it before the repair starts: clock on, Cancel enabled.
    void Begin();
    // The repair reported completion: the clock stops.
    void End();
};
