#pragma once
// The two walks of a capture through a window's accessibility tree.

#include "desktop/atspi_capture_nodes.h"

// State shared by both walks of one capture.
struct WalkContext {
    VeltoCapture* capture;  // the record being filled
    int64_t deadline;       // monotonic µs: the capture's start plus its budget
    int32_t visited;        // nodes entered so far by either walk
    // The text field recorded so far; a later field may replace it. Handed to the record
    // once the walks are over.
    Ref<AtspiAccessible> textField;
    CaptureNodes nodes;  // what both walks and the tab scoring read
};

// Looks for a browser's showing tab strip with one selected tab and records that tab.
bool find_browser_tab(WalkContext& context, AtspiAccessible* node, int depth);

// Records selected tabs, list selections in the first pane of a split view, scroll
// values and one text field's caret or selection.
void capture_walk(WalkContext& context, AtspiAccessible* node, int depth, bool firstPane);

// Takes a reference of its own to container and child; surplus entries are dropped.
void add_selection(VeltoCapture* capture, AtspiAccessible* container, AtspiAccessible* child, SelectionKind kind);
