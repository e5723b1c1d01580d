#pragma once
// The pages cannot work without the images that ship beside the program: a page that misses one
// tells the user the installation is damaged, and the program ends.
#include <windows.h>

#include <initializer_list>

class CSkinImage;

// True when every image loaded. Otherwise shows the installation message (owner `owner`) and ends
// the program; the call does not return then.
bool RequireImages(HWND owner, std::initializer_list<const CSkinImage*> images);
