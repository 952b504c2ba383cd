#pragma once
// What one capture has read of the nodes it met, so that no node is asked the same
// question twice in one capture.

#include <unordered_map>
#include <vector>

#include "desktop/atspi_internal.h"

// Lives for one capture (or one tab scoring), never longer: nothing read in one
// capture answers a question of the next. Every call may go out on the bus, and each
// node's role, state set, child count and children are read at most once.
class CaptureNodes {
public:
    AtspiRole role(AtspiAccessible* node);
    // The node's state set contains `state`; false when no state set can be read.
    bool has_state(AtspiAccessible* node, AtspiStateType state);
    // The number of children, counted up to CaptureLimits::maxChildren + 1 (so a larger
    // count reads as that); -1 when the children cannot be read.
    int child_count(AtspiAccessible* node);
    // The child at `index`, or null; the memo holds the reference while it lives.
    AtspiAccessible* child(AtspiAccessible* node, int index);

private:
    struct Facts {
        Ref<AtspiAccessible> node;  // keeps the key alive
        bool roleRead = false;
        bool statesRead = false;
        bool countRead = false;
        bool childrenRead = false;  // all of `children` came in one call
        AtspiRole role = ATSPI_ROLE_INVALID;
        uint64_t states = 0;  // bit n: AtspiStateType n
        int count = -1;
        std::vector<Ref<AtspiAccessible>> children;  // by index, null until fetched
        std::vector<bool> fetched;
    };
    Facts& facts(AtspiAccessible* node);
    void read_states(Facts& facts);
    bool read_all_children(Facts& facts);

    std::unordered_map<AtspiAccessible*, Facts> nodes_;
    Ref<AtspiMatchRule> anyChild_;    // matches every node
    bool collectionRefused_ = false;  // the application answers no child list in one call
};
