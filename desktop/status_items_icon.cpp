// The status items' icons: white strokes on a transparent square, drawn with cairo at
// every read, so an icon always shows the item's state of the moment.

#include <cstring>
#include <numbers>

#include "desktop/status_items_internal.h"

namespace velto::status_items {
namespace {

constexpr double lineWidth = 5;
constexpr double enabledAlpha = 1.0;
constexpr double disabledAlpha = 0.39;
constexpr double pi = std::numbers::pi;
constexpr double loopRadius = 9;  // the two bends of the history glyph
constexpr double dotRadius = 6;   // its two ends
constexpr int bytesPerPixel = 4;

void strokeChevron(cairo_t* cr, double tipX, double openX) {
    cairo_move_to(cr, openX, 6);
    cairo_line_to(cr, tipX, 24);
    cairo_line_to(cr, openX, 42);
    cairo_stroke(cr);
}

void strokePauseBars(cairo_t* cr) {
    cairo_move_to(cr, 16, 14);
    cairo_line_to(cr, 16, 34);
    cairo_move_to(cr, 32, 14);
    cairo_line_to(cr, 32, 34);
    cairo_stroke(cr);
}

void fillDot(cairo_t* cr, double x, double y) {
    cairo_arc(cr, x, y, dotRadius, 0, 2 * pi);
    cairo_fill(cr);
}

// A path that doubles back twice, from a dot at the top right to a dot at the bottom left.
void drawHistoryPath(cairo_t* cr) {
    cairo_move_to(cr, 34, 6);
    cairo_arc_negative(cr, 14, 15, loopRadius, -pi / 2, -3 * pi / 2);
    cairo_arc(cr, 34, 33, loopRadius, -pi / 2, pi / 2);
    cairo_line_to(cr, 14, 42);
    cairo_stroke(cr);
    fillDot(cr, 34, 6);
    fillDot(cr, 14, 42);
}

void drawGlyph(cairo_t* cr, Glyph glyph) {
    switch (glyph) {
    case Glyph::back:
        strokeChevron(cr, 16, 32);
        break;
    case Glyph::forward:
        strokeChevron(cr, 32, 16);
        break;
    case Glyph::history:
        drawHistoryPath(cr);
        break;
    case Glyph::paused:
        strokePauseBars(cr);
        break;
    }
}

}  // namespace

Owned<GVariant> iconPixmap(Glyph glyph, bool enabled) {
    // A new image starts fully transparent.
    auto image = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iconSize, iconSize));
    auto cr = own(cairo_create(image.get()));
    cairo_set_source_rgba(cr.get(), 1, 1, 1, enabled ? enabledAlpha : disabledAlpha);
    cairo_set_line_width(cr.get(), lineWidth);
    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    drawGlyph(cr.get(), glyph);
    return pixmapOf(image.get());
}

Owned<GVariant> pixmapOf(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* source = cairo_image_surface_get_data(image);
    const size_t size = static_cast<size_t>(width) * height * bytesPerPixel;
    // An image cairo could not make (no memory) gives transparent pixels.
    GMemory<unsigned char> pixels(static_cast<unsigned char*>(g_malloc0(size)));
    if (source && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        unsigned char* target = pixels.get();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;  // 0xAARRGGBB in the machine's own byte order
                std::memcpy(&pixel, source + y * stride + x * bytesPerPixel, sizeof pixel);
                pixel = g_htonl(pixel);
                std::memcpy(target, &pixel, sizeof pixel);
                target += sizeof pixel;
            }
        }
    }
    auto bytes = own(g_bytes_new_take(pixels.release(), size));
    GVariant* icon =
        g_variant_new("(ii@ay)", width, height, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE));
    return own(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &icon, 1)));
}

}  // namespace velto::status_items
