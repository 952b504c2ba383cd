// Random operation sequences on small histories, checking after every step the rules that
// must hold whatever happened before. A failure names the seed and the steps in the
// script language of history_script.h; VELTO_MODEL_SEED=<seed> reruns just that sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "tests/core/history_script.h"

namespace velto {
namespace {

// Writes the random steps. Every choice comes from one engine, so a seed stands for a whole
// sequence; adding, removing or reordering a draw gives old seeds a different meaning.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // Beyond the rows of a menu, so that menus are cut out of longer histories as well.
    std::int64_t capacity() { return pick(1, HistoryLimits::menuRows + 3); }

    // One step in the script language, chosen with the history's state in mind so that
    // requests, closes and tab reports mostly hit something.
    std::string step(const WindowHistory& history) {
        // Sixteen equally likely values set the weights: a window step and a tab report have four
        // each, most other steps one or two.
        switch (pick(0, 15)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return window();
        case 4:
            return "-";
        case 5:
            return "r" + std::to_string(sequence(history));
        case 6:
        case 7:
            // Tenths from 0.0 to 1.2, cut to one decimal: 7 gives "0.700000" and then "0.7".
            return "+" + std::to_string(pick(0, 12) / 10.0).substr(0, 3);
        case 8:
            return (chance() ? "c:" : "k:") + std::string(1, letter());
        case 9:
            return "x:" + std::string(1, letter());
        case 10:
            // A quarter of one case in sixteen, so about one step in 64 clears; more often, and
            // histories would seldom fill up.
            return pick(0, 3) == 0 ? "clear" : "i";
        case 11:
            return "forget";
        default:
            return tabReport(history);
        }
    }

private:
    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    bool chance() { return pick(0, 1) == 1; }
    char letter() { return static_cast<char>('A' + pick(0, 3)); }
    std::string window() { return std::string(1, letter()) + (chance() ? "" : ":x"); }

    // A sequence of some visit, or one that no visit bears.
    std::int64_t sequence(const WindowHistory& history) {
        const auto& visits = history.visits();
        // The empty check must come first: without visits the range below would run from 0 to -1,
        // which the distribution does not allow. One time in five the number is drawn blindly, so
        // unknown sequences are tried too.
        if (visits.empty() || pick(0, 4) == 0) return pick(0, 12);
        return visits[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(visits.size()) - 1))].sequence();
    }

    std::int64_t tab(const WindowHistory& history) {
        std::vector<std::int64_t> tabs;
        for (const auto& visit : history.visits()) {
            if (visit.tab()) tabs.push_back(*visit.tab());
        }
        // Falls back to a sequence number when no visit has a tab, and one time in four anyway,
        // which mixes unknown tabs with known ones.
        if (tabs.empty() || pick(0, 3) == 0) return sequence(history);
        return tabs[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(tabs.size()) - 1))];
    }

    std::string tabReport(const WindowHistory& history) {
        auto current = history.currentVisit();
        std::string word = "T";
        // A window's id is the character code of its letter, so the cast gives back the letter.
        // Five times in six the report names the current window, if there is one.
        word += current && pick(0, 5) > 0 ? std::string(1, static_cast<char>(current->window().id()))
                                          : std::string(1, letter());
        if (chance()) word += ":x";
        // Without a current visit the report always names a sequence; with one it does so one time
        // in eight. The parts are added in a fixed order, as in "TA:x@3=5/5,2".
        if (!history.current() || pick(0, 7) == 0) word += "@" + std::to_string(sequence(history));
        if (chance()) word += "=" + std::to_string(tab(history));
        if (pick(0, 2) == 0) {
            word += "/" + std::to_string(tab(history));
            if (chance()) word += "," + std::to_string(tab(history));
        }
        return word;
    }

    std::mt19937_64 random_;
};

// What counts as a change when a step claims to have made none. The selected visit is not
// compared.
struct Observable {
    std::vector<Visit> visits;
    std::optional<std::int64_t> current, target;
    bool operator==(const Observable&) const = default;
};

Observable observable(const WindowHistory& history) { return {history.visits(), history.current(), history.target()}; }

// Returns what is wrong after one step, or nothing.
std::string violation(const WindowHistory& before, const WindowHistory& after, const std::string& word,
                      const std::string& result, std::int64_t capacity, std::int64_t& highest) {
    const auto& visits = after.visits();
    if (static_cast<std::int64_t>(visits.size()) > capacity) return "more visits than capacity";
    for (std::size_t i = 1; i < visits.size(); ++i) {
        if (visits[i - 1].sequence() >= visits[i].sequence()) return "sequences not increasing";
    }
    std::set<std::int64_t> old;
    for (const auto& visit : before.visits()) old.insert(visit.sequence());
    // New sequences are measured against the highest one from before the step. With highest at 5,
    // a visit 6 is new and raises it to 6, while a 4 that was dropped earlier and appears again is
    // reported. The caller keeps the value between steps, so numbers stay used after their visits
    // are gone.
    std::int64_t reached = highest;
    for (const auto& visit : visits) {
        if (!old.contains(visit.sequence()) && visit.sequence() <= highest) {
            return "sequence " + std::to_string(visit.sequence()) + " given out twice";
        }
        reached = std::max(reached, visit.sequence());
    }
    highest = reached;
    // The current sequence may belong to a visit that is no longer in the history, so it is only
    // held to numbers already given out. The target is held to more: a visit must still bear it.
    if (after.current() && *after.current() > highest) return "current names an unknown sequence";
    auto bears = [&](std::int64_t sequence) {
        return std::any_of(visits.begin(), visits.end(),
                           [&](const Visit& visit) { return visit.sequence() == sequence; });
    };
    if (after.target() && !bears(*after.target())) return "target names no visit";

    if (result == "F" && !(observable(before) == observable(after))) {
        return "reported no change but changed";
    }
    if (word[0] == 'r') {
        auto sequence = std::stoll(word.substr(1));
        // A request answered with "-" must leave everything as it was; after any other answer the
        // target must be the sequence asked for.
        if (result == "-" ? !(observable(before) == observable(after)) : after.target() != sequence) {
            return "request result does not match the target";
        }
    }

    for (auto direction : {Direction::back, Direction::forward}) {
        if (after.hasDestination(direction) != after.destination(direction).has_value()) {
            return "hasDestination disagrees with destination";
        }
    }
    if (auto selected = after.selected()) {
        auto back = after.destination(Direction::back);
        auto forward = after.destination(Direction::forward);
        // Strict on both sides, so the selected visit is not its own destination. The comparison
        // works by number and also holds when the selected visit has left the history.
        if ((back && back->sequence() >= *selected) || (forward && forward->sequence() <= *selected)) {
            return "destination on the wrong side";
        }
        auto menu = after.menu();
        auto rows = std::min<std::size_t>(visits.size(), HistoryLimits::menuRows);
        if (menu.size() != rows) return "menu not full";
        if (rows > 0) {
            auto start = std::find(visits.begin(), visits.end(), menu.front());
            // If the first row is not in the history, start is the end and the distance is 0,
            // which is reported here. The length test also keeps std::equal from reading past the
            // last visit.
            if (visits.end() - start < static_cast<std::ptrdiff_t>(rows) ||
                !std::equal(menu.begin(), menu.end(), start)) {
                return "menu not consecutive";
            }
        }
        // A selected visit that was dropped cannot be shown, so the row is demanded only while the
        // history still has it.
        if (bears(*selected) &&
            std::none_of(menu.begin(), menu.end(), [&](const Visit& visit) { return visit.sequence() == *selected; })) {
            return "menu misses the selected visit";
        }
        // Before the selected visit (or where it was) the menu shows what the history has
        // there, up to menuRowsBeforeSelected visits; more only when it was pulled back to
        // stay full, so that it ends at the last visit.
        auto earlier = [&](const Visit& visit) { return visit.sequence() < *selected; };
        // With visits 1 to 8 and 8 selected, seven are earlier and three are wanted. The six rows
        // are 3 to 8 and show five earlier ones, which is accepted because the menu ends at the
        // last visit. A menu that ends sooner must show exactly the number wanted.
        auto wanted = std::min<std::ptrdiff_t>(std::count_if(visits.begin(), visits.end(), earlier),
                                               HistoryLimits::menuRowsBeforeSelected);
        auto shown = std::count_if(menu.begin(), menu.end(), earlier);
        bool pulledBack = !menu.empty() && menu.back() == visits.back();
        if (pulledBack ? shown < wanted : shown != wanted) return "menu not around the selected visit";
    } else if (!after.menu().empty() || after.destination(Direction::back)) {
        return "answers without a selected visit";
    }
    return {};
}

// `taken` was taken from the history itself just before the step, as the application
// does, in place of the copy `before`: it must make the same transition.
std::string transitionViolation(const WindowHistory& before, const VisitTransition::Before& taken,
                                const WindowHistory& after) {
    auto transition = VisitTransition::make(before, after);
    auto fromTaken = VisitTransition::make(taken, after);
    // Whether there is a transition is compared first, so that fromTaken is dereferenced only when
    // both have a value.
    if (transition.has_value() != fromTaken.has_value() ||
        (transition &&
         (transition->departed() != fromTaken->departed() || transition->destination() != fromTaken->destination()))) {
        return "the transition from the state taken before differs from the one from a copy";
    }
    if (!transition) return {};
    // Compared with an optional: if there was no current visit before the step, any departed visit
    // counts as wrong.
    if (transition->departed() && transition->departed()->sequence() != before.current()) {
        return "departed is not the previous current visit";
    }
    if (transition->destination() && transition->destination()->sequence() != after.current()) {
        return "destination is not the current visit";
    }
    return {};
}

// Runs one random sequence; returns a description of the first violation, or nothing.
std::string runSequence(std::uint64_t seed, int steps) {
    Generator generator(seed);
    // The first draw of the sequence, so the seed fixes the capacity as well as the steps.
    const auto capacity = generator.capacity();
    script::Runner runner(capacity);
    std::string log;
    // Starting at 0 means that the first sequence given out has to be at least 1.
    std::int64_t highest = 0;
    for (int i = 0; i < steps; ++i) {
        const std::string word = generator.step(runner.history);
        log += (log.empty() ? "" : " ") + word;
        // Both records are made before the step runs, because the runner changes its history in
        // place.
        const WindowHistory before = runner.history;
        const VisitTransition::Before taken(runner.history);
        const std::string result = runner.run(word);
        std::string problem = violation(before, runner.history, word, result, capacity, highest);
        // Picks steps that begin with a capital and have at most three characters: "A" and "A:x",
        // but also the bare report "TA". Longer reports such as "TA:x" are left out.
        if (problem.empty() && word != "-" && word[0] >= 'A' && word[0] <= 'Z' && word.size() <= 3) {
            problem = transitionViolation(before, taken, runner.history);
        }
        if (!problem.empty()) {
            return "seed " + std::to_string(seed) + ", capacity " + std::to_string(capacity) + ": " + problem +
                   " after step " + std::to_string(i + 1) + " (result " + result + ")\n  steps: " + log +
                   "\n  history: " + script::describe(runner.history);
        }
    }
    return {};
}

TEST(WindowHistoryModel, RandomSequencesKeepTheInvariants) {
    std::uint64_t first = 20261221;
    int sequences = 4000;
    if (const char* seed = std::getenv("VELTO_MODEL_SEED")) {
        // Text that is not a number becomes seed 0.
        first = std::strtoull(seed, nullptr, 10);
        sequences = 1;
    }
    for (int i = 0; i < sequences; ++i) {
        // Each sequence has its own seed, counted up from the first, and the failure text names
        // that one. A rerun must keep the 60 steps to reach the same failure.
        std::string problem = runSequence(first + static_cast<std::uint64_t>(i), 60);
        ASSERT_TRUE(problem.empty()) << problem;
    }
}

}  // namespace
}  // namespace velto
