// The click records of the bar's and the popover's buttons.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

struct ClickRecord {
    VeltoAction action;
    uint64_t datum;
};

void clicked(GtkButton*, gpointer data) {
    // Copied first: the handler may rebuild the popover and so destroy this button.
    ClickRecord record = *static_cast<ClickRecord*>(data);
    sendAction(record.action, record.datum);
}

void release(gpointer data, GClosure*) { delete static_cast<ClickRecord*>(data); }

}  // namespace

void sendOnClick(GtkWidget* button, VeltoAction action, uint64_t datum) {
    g_signal_connect_data(button, "clicked", G_CALLBACK(clicked), new ClickRecord{action, datum}, release,
                          GConnectFlags{});
}

}  // namespace velto::gtk
