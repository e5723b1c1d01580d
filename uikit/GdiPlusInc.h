#pragma once
// GDI+ for the toolkit: its headers want IStream declared first.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
