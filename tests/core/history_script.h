#pragma once

// A small language for driving a WindowHistory in tests and printing it back.
//
// Windows are capital letters: window A has id 'A', application "A" and title "A"; "A:x"
// is window A with the title x. A history prints as "A1 B2(2) E3[x], current 3, target 2":
// window letter and sequence, the tab identity in parentheses, a title other than the
// letter in brackets; "-" for an empty history, "current none" when unset.
//
// A script is a list of steps separated by spaces, run in order with a monotonic clock
// that starts at 0 and moves only by "+seconds" steps:
//   A, A:x      observe that window          -      observe no window
//   r2          request visit 2              i      interrupt()
//   c:B, k:B    close B (merging revisits; keeping them)
//   x:B         exclude application B        clear, forget
//   <, >        destination back / forward   m      menu       s   selected
//   TA:x@3=2/5,6  observeTab of window A (title x) for visit 3 (default: current),
//               matching tab 2 (default none), closed tabs 5 and 6 (default none)
// Every step leaves one result word: T/F for observations, the window letter or "-" for a
// request, the visit or "-" for a destination, visits joined by commas for the menu, the
// sequence or "-" for selected, "." for the rest.

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/history_limits.h"
#include "core/visit_transition.h"
#include "core/window_history.h"

namespace velto::script {

inline Window window(char letter, const std::string& title = "") {
    return Window(static_cast<std::uint64_t>(letter), std::string(1, letter),
                  title.empty() ? std::string(1, letter) : title, 100 + letter);
}

inline TimePoint wallClock(double seconds) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

inline std::string describe(const Visit& visit) {
    const Window& window = visit.window();
    std::string text(1, static_cast<char>(window.id()));
    text += std::to_string(visit.sequence());
    if (window.title() != window.application()) text += "[" + window.title() + "]";
    if (visit.tab()) text += "(" + std::to_string(*visit.tab()) + ")";
    return text;
}

inline std::string describe(const std::optional<Visit>& visit) { return visit ? describe(*visit) : "-"; }

inline std::string describe(const WindowHistory& history) {
    std::string text;
    for (const auto& visit : history.visits()) text += (text.empty() ? "" : " ") + describe(visit);
    if (text.empty()) text = "-";
    text += ", current ";
    text += history.current() ? std::to_string(*history.current()) : "none";
    if (history.target()) text += ", target " + std::to_string(*history.target());
    return text;
}

inline std::string describe(const std::optional<VisitTransition>& transition) {
    if (!transition) return "none";
    return "from " + describe(transition->departed()) + " to " + describe(transition->destination());
}

class Runner {
public:
    explicit Runner(std::int64_t capacity = HistoryLimits::capacity) : history(capacity) {}

    // Runs the steps and returns their results joined by spaces.
    std::string run(const std::string& steps) {
        std::istringstream words(steps);
        std::string results;
        for (std::string word; words >> word;) {
            results += (results.empty() ? "" : " ") + step(word);
        }
        return results;
    }

    WindowHistory history;
    double now = 0;
    // The transition of the latest observe step.
    std::optional<VisitTransition> transition;

private:
    static std::string flag(bool value) { return value ? "T" : "F"; }

    static std::set<std::int64_t> numbers(const std::string& list) {
        std::set<std::int64_t> result;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');) result.insert(std::stoll(item));
        return result;
    }

    static Window named(const std::string& text) {
        return window(text[0], text.size() > 2 && text[1] == ':' ? text.substr(2) : "");
    }

    std::string observe(const std::optional<Window>& focused) {
        WindowHistory before = history;
        bool changed = history.observe(focused, wallClock(now), now);
        transition = VisitTransition::make(before, history);
        return flag(changed);
    }

    std::string observeTab(std::string text) {
        std::set<std::int64_t> closed;
        std::optional<std::int64_t> matching;
        std::optional<std::int64_t> sequence = history.current();
        if (auto slash = text.find('/'); slash != std::string::npos) {
            closed = numbers(text.substr(slash + 1));
            text.erase(slash);
        }
        if (auto equals = text.find('='); equals != std::string::npos) {
            matching = std::stoll(text.substr(equals + 1));
            text.erase(equals);
        }
        if (auto at = text.find('@'); at != std::string::npos) {
            sequence = std::stoll(text.substr(at + 1));
            text.erase(at);
        }
        if (!sequence) throw std::invalid_argument("tab report without a current visit");
        return flag(history.observeTab(named(text), *sequence, matching, closed, wallClock(now), now));
    }

    std::string step(const std::string& word) {
        if (word[0] >= 'A' && word[0] <= 'Z' && (word.size() == 1 || word[1] == ':')) {
            return observe(named(word));
        }
        if (word == "-") return observe(std::nullopt);
        if (word[0] == '+') {
            now += std::stod(word.substr(1));
            return ".";
        }
        if (word[0] == 'r') {
            auto id = history.request(std::stoll(word.substr(1)), now);
            return id ? std::string(1, static_cast<char>(*id)) : "-";
        }
        if (word[0] == 'T' && word.size() > 1) return observeTab(word.substr(1));
        if (word.size() == 3 && word[1] == ':') {
            auto id = static_cast<std::uint64_t>(word[2]);
            if (word[0] == 'c')
                history.close(id, false);
            else if (word[0] == 'k')
                history.close(id, true);
            else if (word[0] == 'x')
                history.exclude({std::string(1, word[2])});
            else
                throw std::invalid_argument("unknown step " + word);
            return ".";
        }
        if (word == "i")
            history.interrupt();
        else if (word == "clear")
            history.clear();
        else if (word == "forget")
            history.forgetTabs();
        else if (word == "<")
            return describe(history.destination(Direction::back));
        else if (word == ">")
            return describe(history.destination(Direction::forward));
        else if (word == "s")
            return history.selected() ? std::to_string(*history.selected()) : "-";
        else if (word == "m") {
            std::string rows;
            for (const auto& visit : history.menu()) rows += (rows.empty() ? "" : ",") + describe(visit);
            return rows.empty() ? "-" : rows;
        } else {
            throw std::invalid_argument("unknown step " + word);
        }
        return ".";
    }
};

}  // namespace velto::script
