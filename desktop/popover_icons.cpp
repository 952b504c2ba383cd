// The icon of a history row's application, looked up in the default display's theme.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

constexpr char topBarFallback[] = "focus-windows-symbolic";
constexpr char fallback[] = "application-x-executable";
constexpr int iconSize = 30;
constexpr int topBarFallbackSize = 22;  // the symbolic fallback matches the panel's icons

}  // namespace

GtkWidget* applicationIcon(const char* application, bool topBar) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    auto has = [&](const char* name) { return *name && gtk_icon_theme_has_icon(theme, name); };
    GText lowerCase = text(g_utf8_strdown(application, -1));
    const char* name = nullptr;
    int size = iconSize;
    if (has(application)) {
        name = application;
    } else if (has(lowerCase.get())) {
        name = lowerCase.get();
    } else {
        name = topBar && has(topBarFallback) ? topBarFallback : fallback;
        if (topBar) size = topBarFallbackSize;
    }
    GtkWidget* icon = gtk_image_new_from_icon_name(name);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), size);
    gtk_widget_set_size_request(icon, iconSize, iconSize);
    return icon;
}

}  // namespace velto::gtk
