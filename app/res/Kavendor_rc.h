#pragma once
// Ids of the main program's own resources (app/res/Kavendor.rc).
#define IDI_KAVENDOR              128
