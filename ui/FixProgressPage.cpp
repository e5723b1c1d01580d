#include "ui/FixProgressPage.h"

void CFixProgressPage::Begin() {}

void CFixProgressPage::End() {}
