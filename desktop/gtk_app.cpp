// The single-instance GTK application: its first activation builds the bar (or the
// top-bar anchor) and starts the X side; the clean-up after the main loop.

#include <glib-unix.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "desktop/gtk_state.h"
#include "desktop/launch_environment.h"
#include "desktop/topbar.h"

namespace velto::gtk {

State& state() {
    static State instance;
    return instance;
}

void sendAction(VeltoAction action, uint64_t datum) {
    if (VeltoActionHandler handler = state().handler) handler(action, datum);
}

namespace {

constexpr int listSpacing = 2;
constexpr int listWidth = 306;

// The bar draws a few icons: a GL context would only add memory and threads (the figures
// are in bench/RESULTS-gtk.md). Naming the cairo renderer as well spares GTK trying its
// GL renderer first, which fails and says so on every start. Settings of the user's own
// are kept, and the programs Velto launches (a file manager) render as the user chose.
void disableGL() {
    velto::setForVeltoAlone("GDK_DEBUG", "gl-disable");
    velto::setForVeltoAlone("GSK_RENDERER", "cairo");
}

void buildWindow(GtkApplication* application) {
    State& s = state();
    s.window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(s.window), windowTitle);
    gtk_window_set_decorated(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
    gtk_widget_set_focusable(s.window, FALSE);

    s.menuButton = gtk_menu_button_new();
    gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(s.menuButton), FALSE);
    GtkWidget* popover = gtk_popover_new();
    if (s.topBar) {
        buildAnchor(s.window, s.menuButton, popover);
    } else {
        gtk_widget_add_css_class(s.window, "velto-bar");
        gtk_window_set_child(GTK_WINDOW(s.window), buildStrip(s.menuButton));
    }
    gtk_widget_add_css_class(popover, "velto-popup");
    s.list = gtk_box_new(GTK_ORIENTATION_VERTICAL, listSpacing);
    gtk_widget_set_size_request(s.list, listWidth, -1);
    gtk_popover_set_child(GTK_POPOVER(popover), s.list);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(s.menuButton), popover);
}

void firstActivation(GApplication* application) {
    State& s = state();
    s.topBar = topbar_start(g_application_get_dbus_connection(application), statusItemClicked);
    installStyleSheet(s.topBar);
    buildWindow(GTK_APPLICATION(application));
    if (!desktop_start(GTK_WINDOW(s.window), s.handler, s.topBar)) {
        fputs(startFailure, stderr);
        s.startFailed = true;
        g_application_quit(application);
        return;
    }
    if (!s.topBar) gtk_widget_set_visible(s.window, TRUE);
    sendAction(VeltoAction::started, 0);
}

// A second launch on the same session bus lands here as a further activation.
void activate(GApplication* application, gpointer) {
    if (state().startFailed) return;  // the run is ending
    if (state().window)
        velto_show();
    else
        firstActivation(application);
}

// A logout, a closed terminal or Ctrl+C end the program like Quit does, so that the exit
// handlers still write a setting changed a moment before.
constexpr std::array<int, 3> endingSignals = {SIGTERM, SIGHUP, SIGINT};
std::array<guint, endingSignals.size()> signalSources{};

gboolean endRun(gpointer) {
    velto_quit();
    return G_SOURCE_CONTINUE;
}

void watchEndingSignals() {
    for (std::size_t i = 0; i < endingSignals.size(); ++i)
        signalSources[i] = g_unix_signal_add(endingSignals[i], endRun, nullptr);
}

void unwatchEndingSignals() {
    for (guint& source : signalSources) {
        if (source) g_source_remove(source);
        source = 0;
    }
}

void cleanUp() {
    State& s = state();
    unwatchEndingSignals();
    cancelHold();
    cancelPointerPoll();
    if (s.topBar) topbar_stop();
    if (s.window && !s.startFailed) desktop_stop();
    s.application.reset();
}

}  // namespace
}  // namespace velto::gtk

// The application of the primary instance opens the display in its start-up, which a
// second launch (one that only hands its activation over) never runs: a launch without a
// usable display still reaches a running instance. GtkApplication's own start-up would
// end the process with the toolkit's message when the display cannot be opened, so the
// display is opened here first, and without one only GApplication's parts run.
struct VeltoApplication {
    GtkApplication parent;
    bool toolkitStarted;
};
struct VeltoApplicationClass {
    GtkApplicationClass parent;
};
G_DEFINE_TYPE(VeltoApplication, velto_application, GTK_TYPE_APPLICATION)

namespace velto::gtk {
namespace {

GApplicationClass* plainApplication() { return G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION)); }

void startUp(GApplication* application) {
    if (!gtk_init_check()) {
        fputs(startFailure, stderr);
        state().startFailed = true;
        plainApplication()->startup(application);
        return;
    }
    endProcessOnLostConnection();
    reinterpret_cast<VeltoApplication*>(application)->toolkitStarted = true;
    G_APPLICATION_CLASS(velto_application_parent_class)->startup(application);
}

void shutDown(GApplication* application) {
    if (reinterpret_cast<VeltoApplication*>(application)->toolkitStarted)
        G_APPLICATION_CLASS(velto_application_parent_class)->shutdown(application);
    else
        plainApplication()->shutdown(application);
}

}  // namespace
}  // namespace velto::gtk

void velto_application_class_init(VeltoApplicationClass* type) {
    G_APPLICATION_CLASS(type)->startup = velto::gtk::startUp;
    G_APPLICATION_CLASS(type)->shutdown = velto::gtk::shutDown;
}
void velto_application_init(VeltoApplication*) {}

using namespace velto::gtk;

extern "C" int32_t velto_run(VeltoActionHandler handler, double holdSeconds) {
    State& s = state();
    s = State{};
    s.handler = handler;
    s.holdMilliseconds = static_cast<int32_t>(holdSeconds * 1000);
    disableGL();
    // GLib keeps up to two idle threads of its pool for 15 s after GTK's start-up font and
    // icon loading; a program that stays resident lets them end as soon as they are idle.
    g_thread_pool_set_max_unused_threads(0);
    s.application = velto::ref(GTK_APPLICATION(g_object_new(
        velto_application_get_type(), "application-id", applicationId, "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr)));
    GApplication* application = G_APPLICATION(s.application.get());
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    watchEndingSignals();
    int32_t status = g_application_run(application, 0, nullptr);
    cleanUp();
    return s.startFailed ? 1 : status;
}
