#include "ui/MonitorPage.h"

void CMonitorPage::SetChanges(ExtensionChangeMap*) {}

void CMonitorPage::Refresh() {}
