// The bar's strip: Back, the menu button and Forward, where a press held for the hold
// time on Back or Forward opens the popover instead of navigating.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

constexpr char backIcon[] = "go-previous-symbolic";
constexpr char forwardIcon[] = "go-next-symbolic";
constexpr char historyIcon[] = "document-open-recent-symbolic";
constexpr char pausedIcon[] = "media-playback-pause-symbolic";

// The icon size of a button's image in the theme's style sheet.
constexpr int iconSize = 16;

// A button made from an icon name loads its icon on GLib's thread pool, a thread for each
// icon that is still loading, and each thread stays half a second after its icon. The
// bar's icons are looked up here instead: an icon taken from the theme loads when it is
// first drawn, on the main thread. Looked up again when the scale or the theme changes.
void lookUpIcon(GtkWidget* image) {
    const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(image), "velto-icon"));
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(image));
    const Ref<GtkIconPaintable> icon(gtk_icon_theme_lookup_icon(theme, name, nullptr, iconSize,
                                                                gtk_widget_get_scale_factor(image),
                                                                gtk_widget_get_direction(image), GtkIconLookupFlags{}));
    gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(icon.get()));
}

void setIcon(GtkWidget* image, const char* name) {
    g_object_set_data(G_OBJECT(image), "velto-icon", const_cast<char*>(name));
    lookUpIcon(image);
}

GtkWidget* iconImage(const char* name) {
    GtkWidget* image = gtk_image_new();
    // A paintable fills the image's allocation; an icon keeps its size, in the middle.
    gtk_image_set_pixel_size(GTK_IMAGE(image), iconSize);
    gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    setIcon(image, name);
    g_signal_connect(image, "notify::scale-factor",
                     G_CALLBACK(+[](GtkWidget* image, GParamSpec*, gpointer) { lookUpIcon(image); }), nullptr);
    g_signal_connect_object(gtk_icon_theme_get_for_display(gtk_widget_get_display(image)), "changed",
                            G_CALLBACK(+[](GtkIconTheme*, gpointer image) { lookUpIcon(GTK_WIDGET(image)); }), image,
                            G_CONNECT_DEFAULT);
    return image;
}

// What a button made from an icon name looks like: its image, and the class the theme
// gives such buttons.
void giveIcon(GtkWidget* button, GtkWidget* image) {
    gtk_button_set_child(GTK_BUTTON(button), image);
    gtk_widget_add_css_class(button, "image-button");
}

gboolean holdReached(gpointer) {
    State& s = state();
    s.holdSource = 0;
    s.holdFired = true;
    velto_show();
    return G_SOURCE_REMOVE;
}

void pressed(GtkGestureClick*, int, double, double, gpointer) {
    State& s = state();
    cancelHold();
    s.holdFired = false;
    s.holdSource = g_timeout_add(static_cast<guint>(s.holdMilliseconds), holdReached, nullptr);
}

// Runs before the button's own click gesture sees the release: claiming the sequence
// cancels that gesture, so a held press delivers no click.
void released(GtkGestureClick* gesture, int, double, double, gpointer) {
    cancelHold();
    if (!state().holdFired) return;
    GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
    gtk_gesture_set_sequence_state(GTK_GESTURE(gesture), sequence, GTK_EVENT_SEQUENCE_CLAIMED);
}

GtkWidget* barButton(const char* icon, const char* tooltip, VeltoAction action) {
    GtkWidget* button = gtk_button_new();
    giveIcon(button, iconImage(icon));
    gtk_widget_add_css_class(button, flatClass);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_focusable(button, FALSE);
    sendOnClick(button, action, 0);

    GtkGesture* hold = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(hold), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(hold), GTK_PHASE_CAPTURE);
    g_signal_connect(hold, "pressed", G_CALLBACK(pressed), nullptr);
    g_signal_connect(hold, "released", G_CALLBACK(released), nullptr);
    gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(hold));
    return button;
}

}  // namespace

void cancelHold() {
    State& s = state();
    if (s.holdSource) g_source_remove(s.holdSource);
    s.holdSource = 0;
}

GtkWidget* buildStrip(GtkWidget* menuButton) {
    State& s = state();
    GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(strip, "velto-strip");
    gtk_box_set_homogeneous(GTK_BOX(strip), TRUE);
    s.back = barButton(backIcon, "Back", VeltoAction::back);
    s.forward = barButton(forwardIcon, "Forward", VeltoAction::forward);
    s.menuIcon = iconImage(historyIcon);
    gtk_menu_button_set_child(GTK_MENU_BUTTON(menuButton), s.menuIcon);
    // The menu button's own button is its first child.
    gtk_widget_add_css_class(gtk_widget_get_first_child(menuButton), "image-button");
    gtk_widget_set_tooltip_text(menuButton, "Window history");
    gtk_box_append(GTK_BOX(strip), s.back);
    gtk_box_append(GTK_BOX(strip), menuButton);
    gtk_box_append(GTK_BOX(strip), s.forward);
    return strip;
}

// The bar's part of a rebuild: the paused icon and the two buttons' sensitivity.
void showBarState(bool canBack, bool canForward, bool paused) {
    State& s = state();
    if (s.menuIcon) setIcon(s.menuIcon, paused ? pausedIcon : historyIcon);
    gtk_widget_set_sensitive(s.back, canBack);
    gtk_widget_set_sensitive(s.forward, canForward);
}

}  // namespace velto::gtk
