#include "ui/HistoryPage.h"
