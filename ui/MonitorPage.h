#pragma once
// Monitor: association changes made by other programs, to revert or accept.
#include "engine/MonitorLink.h"
#include "ui/Page.h"

class CMonitorPage : public CKVPage {
public:
    CMonitorPage() : CKVPage(295) {}
    // The monitor's new change map (user-interface thread).
    void SetChanges(ExtensionChangeMap* changes);
    // Rebuilds the lists from the monitor's current record.
    void Refresh();
};
