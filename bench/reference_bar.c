// The benchmarks' reference program: a minimal GTK 4 program of the bar's shape, for
// measuring what GTK itself costs. One undecorated window with three icon buttons, the
// middle one a menu button whose popover holds six rows, each an icon and a label with a
// tooltip. Nothing else: no timers, no other work.

#include <gtk/gtk.h>

enum { row_count = 6 };

static GtkWidget *icon_button(const char *icon, const char *tooltip) {
    GtkWidget *button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

static GtkWidget *row(int number) {
    char title[32], tooltip[48];
    g_snprintf(title, sizeof title, "Window %d", number);
    g_snprintf(tooltip, sizeof tooltip, "Application %d", number);
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(GTK_BOX(content), gtk_image_new_from_icon_name("application-x-executable"));
    gtk_box_append(GTK_BOX(content), gtk_label_new(title));
    GtkWidget *button = gtk_button_new();
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

static void activate(GtkApplication *application, gpointer unused) {
    (void)unused;
    GtkWidget *window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Reference bar");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget *rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (int i = 1; i <= row_count; ++i) gtk_box_append(GTK_BOX(rows), row(i));
    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), rows);
    GtkWidget *menu = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menu), "document-open-recent-symbolic");
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(menu), popover);
    gtk_widget_set_tooltip_text(menu, "History");

    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_box_append(GTK_BOX(bar), icon_button("go-previous-symbolic", "Back"));
    gtk_box_append(GTK_BOX(bar), menu);
    gtk_box_append(GTK_BOX(bar), icon_button("go-next-symbolic", "Forward"));
    gtk_window_set_child(GTK_WINDOW(window), bar);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
    GtkApplication *application = gtk_application_new("com.quorvane.VeltoReferenceBar", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), NULL);
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
