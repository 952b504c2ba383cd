// Top-bar mode: an invisible 1 by 1 window that only carries the popover, shown under
// the pointer while the popover is open.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

void popoverClosed(GtkPopover*, gpointer) { gtk_widget_set_visible(state().window, FALSE); }

}  // namespace

void buildAnchor(GtkWidget* window, GtkWidget* menuButton, GtkWidget* popover) {
    gtk_widget_add_css_class(window, "velto-anchor");
    gtk_menu_button_set_child(GTK_MENU_BUTTON(menuButton), gtk_drawing_area_new());
    gtk_window_set_child(GTK_WINDOW(window), menuButton);
    g_signal_connect(popover, "closed", G_CALLBACK(popoverClosed), nullptr);
}

void popUpHistory() {
    State& s = state();
    if (s.topBar) gtk_widget_set_visible(s.window, TRUE);
    gtk_menu_button_popup(GTK_MENU_BUTTON(s.menuButton));
}

}  // namespace velto::gtk

using namespace velto::gtk;

extern "C" void velto_show(void) {
    State& s = state();
    if (!s.menuButton) return;
    if (s.topBar) desktop_pointer(true);
    popUpHistory();
}

extern "C" void velto_hide(void) {
    if (GtkWidget* menuButton = state().menuButton) gtk_menu_button_popdown(GTK_MENU_BUTTON(menuButton));
}
