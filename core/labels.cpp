#include "core/labels.h"

#include "core/labels_locale.h"
#include "core/labels_time.h"

namespace velto {

std::string Labels::exclusion(const AppIdentity& app, bool excluded) {
    return (excluded ? "Include " : "Exclude ") + app.name();
}

std::string Labels::time(TimePoint time) {
    // Made once, at the first call; the initialisation of a local static is thread-safe.
    static const TimeFormatter formatter(icu::Locale::createCanonical(userLocale("LC_TIME").c_str()));
    return formatter.format(time);
}

}  // namespace velto
