#include "ui/IgnorePage.h"
