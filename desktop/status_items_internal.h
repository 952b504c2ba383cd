#pragma once
// Inside the status items: the icons they draw and the desktop test that decides
// whether they are used.

#include <cairo.h>

#include "desktop/owned.h"

namespace velto::status_items {

constexpr int iconSize = 48;  // pixels, square

// What an item's icon shows.
enum class Glyph { back, forward, history, paused };

// The IconPixmap value ("a(iiay)"): one iconSize image of the glyph, drawn anew, in white
// of full strength when `enabled` and dimmed otherwise.
Owned<GVariant> iconPixmap(Glyph glyph, bool enabled);

// One ARGB32 image as an IconPixmap value: each premultiplied pixel stored with its bytes
// in network order (alpha, red, green, blue).
Owned<GVariant> pixmapOf(cairo_surface_t* image);

// Whether the session runs on the Tarnix desktop, which shows status items instead of
// letting the bar stay on top.
bool onTarnixDesktop();

}  // namespace velto::status_items
