#include "ui/ManagePage.h"

void CManagePage::RequestReload() {}
