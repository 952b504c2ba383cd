#pragma once
// How much of a stored window state still tells where the user left its visit. The visit
// memory keeps it with every stored state and hands it to apply with the state.

namespace velto {

enum class VisitStateKind {
    // Stored because a sample saw the visit's tab, or a departure capture of a visit the
    // user has been back at since: the user may have moved on from everything in it but
    // the tab, and a tab switch (which captures nothing) may have been the way out.
    sampled,
    // Captured as the user left the visit for another window or visit, and the user has
    // not been back since: all of it is what the user left.
    departure,
};

}  // namespace velto
