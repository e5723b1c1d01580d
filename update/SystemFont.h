#pragma once
// The system's message font at a given size, as a GDI+ font for the update window's caption.
#include <windows.h>
#include <objidl.h>  // before GDI+, which needs it with the lean Windows headers
#include <gdiplus.h>

#include <memory>

namespace update {

// The message font of the system's non-client metrics with its height set to `points` at the
// screen's vertical DPI (unless `points` is -1), weight 700 or 400. Null when no font can be made.
std::unique_ptr<Gdiplus::Font> CreateSystemFont(int points, bool bold = false, bool italic = false,
                                                bool underline = false);

}  // namespace update
