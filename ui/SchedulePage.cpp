#include "ui/SchedulePage.h"
