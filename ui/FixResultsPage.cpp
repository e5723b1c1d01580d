#include "ui/FixResultsPage.h"

void CFixResultsPage::Fill(ExtensionList*) {}
