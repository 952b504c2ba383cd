// The per-capture memo of the nodes a capture read.
//
// libatspi 2.46 answers from its own cache only while an event main loop of its own
// runs, so here every question is a bus call. It also keeps each node's last state set,
// which it reads again before every other call on the node once the application's cache
// was cleared (every capture clears it); each node that enters the memo is marked so
// that it does not (keep_states_current), which leaves one bus call per question.

#include "desktop/atspi_capture_nodes.h"

CaptureNodes::Facts& CaptureNodes::facts(AtspiAccessible* node) {
    auto [entry, inserted] = nodes_.try_emplace(node);
    Facts& facts = entry->second;
    if (inserted) {
        facts.node.reset(static_cast<AtspiAccessible*>(g_object_ref(node)));
        keep_states_current(node);
    }
    return facts;
}

void CaptureNodes::read_states(Facts& facts) {
    facts.statesRead = true;
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(facts.node.get()));
    if (!set) return;
    auto states = own(atspi_state_set_get_states(set.get()));
    if (!states) return;
    for (guint i = 0; i < states->len; ++i) {
        auto state = static_cast<unsigned>(g_array_index(states.get(), AtspiStateType, i));
        if (state < 64) facts.states |= uint64_t{1} << state;
    }
}

AtspiRole CaptureNodes::role(AtspiAccessible* node) {
    Facts& facts = this->facts(node);
    if (!facts.roleRead) {
        facts.roleRead = true;
        facts.role = atspi_accessible_get_role(node, nullptr);
    }
    return facts.role;
}

bool CaptureNodes::has_state(AtspiAccessible* node, AtspiStateType state) {
    if (!node) return false;
    Facts& facts = this->facts(node);
    if (!facts.statesRead) read_states(facts);
    auto bit = static_cast<unsigned>(state);
    return bit < 64 && (facts.states >> bit & 1) != 0;
}

// A node's children one by one cost a call each; the collection interface lists the
// direct children (no traversal below them) in one call. Applications without it get
// the calls one by one.
bool CaptureNodes::read_all_children(Facts& facts) {
    if (collectionRefused_) return false;
    if (!anyChild_)
        anyChild_.reset(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                             nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                             FALSE));
    constexpr int wanted = CaptureLimits::maxChildren + 1;  // one more tells "too many" apart
    Owned<GError> error;
    auto children = own(atspi_collection_get_matches(ATSPI_COLLECTION(facts.node.get()), anyChild_.get(),
                                                     ATSPI_Collection_SORT_ORDER_CANONICAL, wanted, FALSE, out(error)));
    if (!children) {
        collectionRefused_ = true;
        return false;
    }
    std::vector<Ref<AtspiAccessible>> owned;
    for (guint i = 0; i < children->len; ++i) owned.emplace_back(g_array_index(children.get(), AtspiAccessible*, i));
    for (auto& child : owned) {
        if (!child) continue;
        keep_states_current(child.get());
        facts.children.push_back(std::move(child));
    }
    facts.childrenRead = true;
    facts.count = static_cast<int>(facts.children.size());
    facts.fetched.assign(facts.children.size(), true);
    return true;
}

int CaptureNodes::child_count(AtspiAccessible* node) {
    Facts& facts = this->facts(node);
    if (!facts.countRead) {
        facts.countRead = true;
        if (read_all_children(facts)) return facts.count;
        facts.count = atspi_accessible_get_child_count(node, nullptr);
        if (facts.count > 0) {
            size_t kept = facts.count < CaptureLimits::maxChildren ? facts.count : CaptureLimits::maxChildren;
            facts.children.resize(kept);
            facts.fetched.resize(kept);
        }
    }
    return facts.count;
}

AtspiAccessible* CaptureNodes::child(AtspiAccessible* node, int index) {
    Facts& facts = this->facts(node);
    if (index < 0) return nullptr;
    auto slot = static_cast<size_t>(index);
    if (slot >= facts.children.size()) {
        // Outside what the count allowed for: read it, but keep nothing.
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, index, nullptr));
        return child ? this->facts(child.get()).node.get() : nullptr;
    }
    if (!facts.fetched[slot]) {
        facts.fetched[slot] = true;
        facts.children[slot].reset(atspi_accessible_get_child_at_index(node, index, nullptr));
        keep_states_current(facts.children[slot].get());
    }
    return facts.children[slot].get();
}
