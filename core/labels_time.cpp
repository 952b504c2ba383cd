#include "core/labels_time.h"

#include <chrono>
#include <cmath>

#include <unicode/basictz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/tztrans.h>

namespace velto {
namespace {

constexpr UDate minute = 60 * 1000;

// Whether the pattern shows nothing that changes within a minute: no seconds, fractions
// of a second or milliseconds of the day, outside quoted text.
bool showsMinutesAtMost(const icu::DateFormat& format) {
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(&format);
    if (!simple) return false;
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        char16_t c = pattern.charAt(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u's' || c == u'S' || c == u'A'))
            return false;
    }
    return true;
}

}  // namespace

TimeFormatter::TimeFormatter(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
    format_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format_) {
        format_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getRoot()));
    }
    if (format_ && zone) format_->adoptTimeZone(zone.release());
    showsMinutesAtMost_ = format_ && showsMinutesAtMost(*format_);
}

void TimeFormatter::spanAround(UDate time, UDate& from, UDate& until) const {
    from = until = time;
    const auto* zone = dynamic_cast<const icu::BasicTimeZone*>(&format_->getTimeZone());
    if (!showsMinutesAtMost_ || !zone) return;
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(time, false, raw, daylight, status);
    if (U_FAILURE(status)) return;
    // The minute of local time, in UTC; offsets of seconds (old local mean times) move it
    // off the UTC minute.
    const UDate offset = static_cast<UDate>(raw) + daylight;
    UDate start = std::floor((time + offset) / minute) * minute - offset;
    UDate end = start + minute;
    // Within the span the offset must not change.
    icu::TimeZoneTransition transition;
    if (zone->getPreviousTransition(time, true, transition) && transition.getTime() > start)
        start = transition.getTime();
    if (zone->getNextTransition(time, false, transition) && transition.getTime() < end) end = transition.getTime();
    from = start;
    until = end;
}

std::string TimeFormatter::format(TimePoint time) const {
    if (!format_) return {};
    // ICU counts milliseconds since the epoch; floor keeps times before it in their minute.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto date = static_cast<UDate>(milliseconds);
    const std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_)
        if (date >= kept.from && date < kept.until) return kept.text;
    icu::UnicodeString text;
    format_->format(date, text);
    Kept& slot = kept_[nextKept_];
    nextKept_ = (nextKept_ + 1) % keptTexts;
    slot.text.clear();
    text.toUTF8String(slot.text);
    spanAround(date, slot.from, slot.until);
    return slot.text;
}

}  // namespace velto
