#pragma once

#include <string>
#include <string_view>

#include "core/visit.h"
#include "core/window.h"

namespace velto {

// Every user-visible text of the popover that the history core supplies.
struct Labels {
    static constexpr std::string_view title = "Velto";
    static constexpr std::string_view back = "Back";
    static constexpr std::string_view forward = "Forward";
    // A section heading that shows its shortcut: the heading, this gap (six spaces), the keys.
    static constexpr std::string_view shortcutGap = "      ";
    static constexpr std::string_view backKeys = "Alt + [";
    static constexpr std::string_view forwardKeys = "Alt + ]";
    // Leads the header of a view that the header button leaves (U+2039, two spaces).
    static constexpr std::string_view leaveView = "\u2039  ";
    static constexpr std::string_view pause = "Pause Tracking";
    static constexpr std::string_view resume = "Resume Tracking";
    static constexpr std::string_view paused = "Tracking paused";
    static constexpr std::string_view excluded = "Excluded Apps";
    static constexpr std::string_view excludeHint = "Check an app to remove its history and skip it.";
    static constexpr std::string_view noApps = "Switch apps to add them to this list.";
    static constexpr std::string_view previousPage = "\u2039 Previous";
    static constexpr std::string_view nextPage = "Next \u203A";
    static constexpr std::string_view loginFailure =
        "Couldn\u2019t change launch at login. Check your system settings.";
    static constexpr std::string_view reports = "Show Crash Reports";
    static constexpr std::string_view clear = "Clear History";
    static constexpr std::string_view quit = "Quit Velto";
    static constexpr std::string_view waiting = "Switch windows to start your history.";
    static constexpr std::string_view unavailable = "Couldn\u2019t focus that window.";
    static constexpr std::string_view shortcutConflict = "Shortcuts unavailable. Another app may be using them.";
    static constexpr std::string_view mouseConflict = "Mouse side buttons unavailable. Another app may be using them.";

    // The text of an application's exclusion button: "Include NAME" when it is excluded,
    // else "Exclude NAME".
    static std::string exclusion(const AppIdentity& app, bool excluded);

    // The time of day of `time` in the user's locale's short time style, never with a date.
    // One formatter, made at the first call for the locale of LC_ALL, LC_TIME or LANG and
    // the time zone of that moment, serves every later call; safe from any thread.
    static std::string time(TimePoint time);
};

}  // namespace velto
