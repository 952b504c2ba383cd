// The popover's contents: rebuilt whole by the application, one call per row or button.

#include "desktop/gtk_state.h"
#include "desktop/topbar.h"

namespace velto::gtk {
namespace {

// Fills the list box held in the shared GTK state with labels, buttons and history rows.
// velto_begin hands the navigation state to the status items or the bar and empties the box; each
// later call builds one widget and appends it, so call order is display order. Every entry point
// does nothing while the box is null. A button carries an action and a datum, which sendOnClick
// ties to its click.
constexpr int labelWidthChars = 27;
constexpr int itemSpacing = 10;
constexpr int titleSpacing = 2;
constexpr int detailMarginStart = 10;
constexpr int detailMarginTop = 2;
constexpr char headingClass[] = "heading";
constexpr char detailClass[] = "velto-detail";
constexpr char settingsIcon[] = "emblem-system-symbolic";

// Texts are never null by contract; a null one reads as empty rather than crashing.
const char* orEmpty(const char* text) { return text ? text : ""; }

// The limit of 27 characters keeps a long text from widening the popover. Since the text may be
// cut with an ellipsis, velto_label and flatButton also put theirs in a tooltip.
GtkWidget* textLabel(const char* text, const char* styleClass) {
    GtkWidget* label = gtk_label_new(orEmpty(text));
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), labelWidthChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_add_css_class(label, styleClass);
    return label;
}

// GTK asks the X server where the pointer is whenever the tooltip of a visible widget
// changes (a widget is visible from its creation), to show the new text at once if the
// pointer is over it. A widget still being built is not on the screen, so its tooltip is
// set while it is hidden.
void setTooltip(GtkWidget* widget, const char* text) {
    gtk_widget_set_visible(widget, FALSE);
    gtk_widget_set_tooltip_text(widget, orEmpty(text));
    gtk_widget_set_visible(widget, TRUE);
}

GtkWidget* flatButton(VeltoAction action, uint64_t datum, const char* tooltip) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, flatClass);
    sendOnClick(button, action, datum);
    setTooltip(button, tooltip);
    return button;
}

// Needs a non-null list; the entry points test it before they build anything.
void append(GtkWidget* item) { gtk_box_append(GTK_BOX(state().list), item); }

void appendButton(const char* text, VeltoAction action, uint64_t datum, bool checked) {
    GtkWidget* button = flatButton(action, datum, text);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, itemSpacing);
    GtkWidget* label = textLabel(text, headingClass);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_box_append(GTK_BOX(box), label);
    // The check mark takes precedence: a checked settings button shows it instead of the settings
    // icon, and any other unchecked button gets no icon.
    if (checked || action == VeltoAction::settings)
        gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name(checked ? checkIcon : settingsIcon));
    gtk_button_set_child(GTK_BUTTON(button), box);
    append(button);
}

}  // namespace
}  // namespace velto::gtk

using namespace velto::gtk;

extern "C" void velto_begin(bool canBack, bool canForward, bool paused) {
    State& s = state();
    if (!s.list) return;
    if (s.topBar)
        topbar_update(canBack, canForward, paused);
    else
        showBarState(canBack, canForward, paused);
    while (GtkWidget* child = gtk_widget_get_first_child(s.list)) gtk_box_remove(GTK_BOX(s.list), child);
}

extern "C" void velto_label(const char* text) {
    if (!state().list) return;
    GtkWidget* label = textLabel(text, detailClass);
    gtk_widget_set_margin_start(label, detailMarginStart);
    gtk_widget_set_margin_top(label, detailMarginTop);
    setTooltip(label, text);
    append(label);
}

extern "C" void velto_button(const char* text, VeltoAction action, bool checked) {
    if (state().list) appendButton(text, action, 0, checked);
}

extern "C" void velto_app_button(const char* text, uint64_t index, bool checked) {
    if (state().list) appendButton(text, VeltoAction::app, index, checked);
}

extern "C" void velto_row(uint64_t sequence, const char* title, const char* application, const char* detail,
                          bool current, bool showApp) {
    State& s = state();
    if (!s.list) return;
    title = orEmpty(title);
    application = orEmpty(application);
    detail = orEmpty(detail);

    GtkWidget* button = flatButton(VeltoAction::select, sequence, title);
    gtk_widget_add_css_class(button, "velto-row");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, itemSpacing);
    gtk_box_append(GTK_BOX(box), applicationIcon(application, s.topBar));

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, titleSpacing);
    gtk_widget_set_hexpand(texts, TRUE);
    // A title alone is not as tall as the icon: centred, it sits on the icon's centre
    // line, as the title and the application's name together do.
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(texts), textLabel(title, headingClass));
    if (showApp && g_strcmp0(application, title) != 0)
        gtk_box_append(GTK_BOX(texts), textLabel(application, detailClass));
    gtk_box_append(GTK_BOX(box), texts);

    if (current) {
        gtk_widget_add_css_class(button, "velto-current");
        gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name(checkIcon));
    } else if (*detail) {
        gtk_box_append(GTK_BOX(box), textLabel(detail, detailClass));
    }
    gtk_button_set_child(GTK_BUTTON(button), box);
    append(button);
}
