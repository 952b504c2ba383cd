#pragma once
// The desktop integration layer's whole interface: the application reaches X11, GTK,
// D-Bus and the accessibility bus only through the functions and types declared here.
// Texts are NUL-terminated UTF-8; texts passed in are borrowed for the call, texts
// passed to callbacks are valid only during the callback.

#include <cstdint>

struct _GtkWindow;
typedef struct _GtkWindow GtkWindow;

// What the user asked for, with one datum (see the comments for the datum's meaning).
enum class VeltoAction : uint32_t {
    back = 0,
    forward = 1,
    select = 2,  // datum: visit sequence of the history row
    settings = 3,
    toggleTimes = 4,
    toggleNames = 5,
    toggleShortcuts = 6,
    toggleMouse = 7,
    toggleRestore = 8,
    reports = 9,
    clear = 10,
    quit = 11,
    observe = 12,  // read the active window now
    closed = 13,   // datum: the destroyed window's X id
    started = 14,
    tick = 15,
    pause = 16,
    login = 17,
    apps = 18,
    app = 19,  // datum: index among the listed applications
    previousPage = 20,
    nextPage = 21,
};

// A window's client area in root-window coordinates.
struct VeltoFrame {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
};

// Captured tab, list, scroll and text state of one window; opaque outside the layer.
struct VeltoCapture;

struct VeltoRestoreRequest {
    uint32_t window;         // X11 window id; 0 in shell mode
    const char* busName;     // never null, empty when absent
    const char* objectPath;  // never null, empty when absent
    bool (*isActive)(void* context);
    bool (*requestTab)(void* context, int32_t tab);
    void* context;
};

extern "C" {

typedef void (*VeltoActionHandler)(VeltoAction action, uint64_t datum);
typedef bool (*VeltoWantsTitle)(const char* application);
typedef void (*VeltoWindowReported)(uint32_t window, int32_t processID, const char* application, const char* title);

// The GTK application: runs the single-instance application with its bar (or, on the
// Tarnix desktop, its status items) until it quits; returns the exit status. A press held
// for `holdSeconds` on Back or Forward opens the popover instead of navigating.
int32_t velto_run(VeltoActionHandler handler, double holdSeconds);

// The history popover, main thread only, after VeltoAction::started: one velto_begin
// empties it, then each call appends one item in call order.
void velto_show(void);
void velto_hide(void);
void velto_begin(bool canBack, bool canForward, bool paused);
void velto_label(const char* text);
void velto_button(const char* text, VeltoAction action, bool checked);
void velto_app_button(const char* text, uint64_t index, bool checked);
void velto_row(uint64_t sequence, const char* title, const char* application, const char* detail, bool current,
               bool showApp);

// Actions, quitting and the reports folder.
void velto_quit(void);
void velto_open_reports(const char* directory);

// X11 window tracking, control and input grabs (main thread, but velto_focused).
bool desktop_start(GtkWindow* window, VeltoActionHandler handler, bool topBar);
void desktop_stop(void);
void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported);
bool velto_focused(uint32_t window);
bool velto_frame(uint32_t window, VeltoFrame* frame);
void velto_move(uint32_t window, VeltoFrame frame);
bool velto_activate(uint32_t window);
bool velto_shortcuts(bool enable);
bool velto_mouse_buttons(bool back, bool forward);
bool desktop_pointer(bool move);
bool desktop_over_panel(void);

// Window state over the accessibility bus (visit worker).
VeltoCapture* velto_capture(int32_t pid, const char* title);
bool velto_has_tab(const VeltoCapture* capture);
bool velto_tab_selected(const VeltoCapture* capture);
bool velto_tab_open(const VeltoCapture* capture);
bool velto_same_tab(const VeltoCapture* a, const VeltoCapture* b);
void velto_discard(VeltoCapture* capture);
void velto_restore(const VeltoCapture* capture, VeltoRestoreRequest request);
// As velto_restore, but puts back only the document tab or the selected page tabs: for a
// capture whose list selection, scroll positions and caret the user may have changed since.
void velto_restore_tab(const VeltoCapture* capture, VeltoRestoreRequest request);
bool velto_open_document(int32_t pid, const char* path, VeltoRestoreRequest request);
bool velto_numbered_tab(int32_t n, VeltoRestoreRequest request);

}  // extern "C"
