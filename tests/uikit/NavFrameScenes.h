#pragma once
// The navigation frame with the shipped images in the states a user sees: a filled result list
// (groups with their images, sub-headers, partial checks, a horizontal bar), a page with its title
// band, hover, navigation disabled, maximised. Shared by the frame's tests and scripts/screenshots.
#include <string>

namespace kvtest {

// Writes "navframe-<state><suffix>.png" into the screenshot folder; returns how many were written.
int WriteNavFrameScreenshots(const std::wstring& suffix);

}  // namespace kvtest
