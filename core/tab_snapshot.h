#pragma once
// The four questions that a stored window state answers for tab tracking. The visit
// memory asks them only on its worker; each may call into the accessibility layer.
//
// A state type answers them with const member functions. A state that shares one
// capture among its copies (a reference-counted handle) is written as a small copyable
// class holding the shared pointer, so that every copy answers for the same capture.

#include <concepts>

namespace velto {

template <class State>
concept TabSnapshot = std::copyable<State> && requires(const State& state, const State& other) {
    // The state identifies exactly one tab.
    { state.hasTab() } -> std::convertible_to<bool>;
    // That tab is the selected tab of its window now.
    { state.isSelected() } -> std::convertible_to<bool>;
    // That tab still exists.
    { state.isOpen() } -> std::convertible_to<bool>;
    // Both states identify the same tab.
    { state.sameTab(other) } -> std::convertible_to<bool>;
};

}  // namespace velto
