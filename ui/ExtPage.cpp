#include "ui/ExtPage.h"

void CExtPage::Load(const std::vector<IFileExtension*>&) {}
