#pragma once
// Inside the desktop layer: the captured window state record and the accessibility
// helpers that capture and restore share. Everything here runs on the visit worker.

#include <atspi/atspi.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"

// The layer's owners, for the accessibility code outside the velto namespace.
using velto::GMemory;
using velto::GText;
using velto::out;
using velto::own;
using velto::Owned;
using velto::Ref;

// Budgets that keep one capture cheap whatever the size of the other application's tree.
struct CaptureLimits {
    static constexpr int64_t budget = 400'000;  // µs for the window search and both walks
    static constexpr int maxDepth = 39;         // the window is depth 0
    static constexpr int maxNodes = 180;        // nodes entered by both walks together
    static constexpr int maxChildren = 60;      // children looked at per node, tabs per scored list
    static constexpr int maxSelections = 8;
    static constexpr int maxScrolls = 12;
    static constexpr int callTimeout = 90;    // ms per accessibility method call
    static constexpr int startupGrace = 250;  // ms before time-outs apply to a new application
    static constexpr int maxPumps = 128;      // private main context iterations per readiness test
};

// Sends a method call to `path` of an application on the connection libatspi uses for
// it, with libatspi's time-out for it, `arguments` appending the call's arguments; the
// reply when one came that is not an error.
Owned<DBusMessage> call_application(const AtspiApplication* application, const char* path, const char* interface,
                                    const char* method, const std::function<bool(DBusMessage*)>& arguments = {});

// The current value of an accessible's value interface (a scroll bar's position); none
// when the application did not answer it in time or answered something else.
std::optional<double> read_current_value(AtspiAccessible* accessible);

enum SelectionKind : uint8_t {
    selectedItem = 0,     // the selected item of a list
    selectedPageTab = 1,  // the selected tab of a plain page tab list
};

struct SelectionEntry {
    AtspiAccessible* container;  // the list or the page tab list
    AtspiAccessible* child;      // the selected item or page tab
    uint8_t kind;                // a SelectionKind
};

struct ScrollEntry {
    AtspiAccessible* scrollBar;
    double value;  // always finite
};

// Allocated zero-filled by velto_capture, never changed afterwards, freed by
// velto_discard. Every accessible pointer here is one reference owned by the record.
struct VeltoCapture {
    AtspiAccessible* window;  // the matched top-level window
    char* title;              // the title it was matched by (g_free)
    int32_t pid;
    AtspiAccessible* tabList;    // document tab list, or null
    AtspiAccessible* tab;        // its recorded tab, set together with tabList
    char* documentPath;          // absolute path of a regular file shown in tab, or null (g_free)
    struct stat documentStatus;  // lstat of documentPath at capture time (st_dev, st_ino)
    bool ambiguous;              // the document tabs cannot be told apart: no tab, nothing restored
    SelectionEntry selections[CaptureLimits::maxSelections];
    ScrollEntry scrolls[CaptureLimits::maxScrolls];
    int32_t selectionCount;
    int32_t scrollCount;
    AtspiAccessible* textField;  // the recorded editable text field, or null
    int32_t textLength;
    int32_t textStart;  // 0 <= textStart <= textEnd <= textLength
    int32_t textEnd;
    int32_t textCandidates;  // fields recorded one after the other
    bool textFocused;        // the recorded field had the focus
};

// The accessibility bus is usable; starts libatspi on the first success (and again once
// the bus it was started on went away) and pumps its private main context on every call.
bool atspi_ready();

// Counts libatspi's start-ups: whatever was read of the bus under another count belongs
// to a bus that is gone.
unsigned atspi_generation();

// libatspi's desktop, whose children are the registry's applications; null when the
// registry cannot be read.
Ref<AtspiAccessible> atspi_desktop();

// Puts an application object that libatspi disposed when it lost its bus back on the
// bus libatspi uses now; nothing for any other application.
void reattach_application(AtspiApplication* application);

// The accessible's state set contains `state`; false when no state set can be read.
bool has_state(AtspiAccessible* accessible, AtspiStateType state);

// Stops libatspi from reading the accessible's state set again, over the bus, before each
// other call on it. libatspi keeps a state set on every accessible it fetched the tree of
// an application for, or read the states of; once the application's cache is cleared,
// every call on such an accessible first reads that set again (to see whether the
// accessible is transient) and keeps doing so until its states are asked for. Nothing is
// answered from that set: with no event loop of libatspi's own, every question, the
// state set's included, still goes out on the bus.
void keep_states_current(AtspiAccessible* accessible);

// The result of scoring a document tab list against a window title.
struct DocumentTabScore {
    AtspiAccessible* best;  // the one best tab, one reference for the caller; or null
    int32_t position;       // 1-based position of the captured tab among the tabs, 0 when absent
    int32_t tabCount;       // tabs in the list; 0 when the list was not scored
};

// Scores the wrapped tabs of `tabList` (selected 3, document form of the title 2,
// title match 1, else 0) and keeps the one tab with the highest score above 0.
DocumentTabScore best_document_tab(AtspiAccessible* tabList, AtspiAccessible* captured, const char* title,
                                   int64_t deadline);
// The same, reading the list through a capture's memo of the nodes it met.
class CaptureNodes;
DocumentTabScore best_document_tab(CaptureNodes& nodes, AtspiAccessible* tabList, AtspiAccessible* captured,
                                   const char* title, int64_t deadline);

// `title` is `name`, or `name` followed by " (…" or by " " and a dash.
bool title_matches(const char* title, const char* name);

// The tab's description when it is an absolute path whose last component is `name`;
// null otherwise.
GText document_path(AtspiAccessible* tab, const char* name);

// The recorded tab still shows the recorded file (same path, device and inode); true
// when no path was recorded.
bool same_document(const VeltoCapture* capture);
