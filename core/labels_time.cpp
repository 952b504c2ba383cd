#include "core/labels_time.h"

#include <chrono>

namespace velto {

TimeFormatter::TimeFormatter(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
    format_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format_) {
        format_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getRoot()));
    }
    if (format_ && zone) format_->adoptTimeZone(zone.release());
}

std::string TimeFormatter::format(TimePoint time) const {
    if (!format_) return {};
    // ICU counts milliseconds since the epoch; floor keeps times before it in their minute.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    {
        const std::lock_guard lock(mutex_);
        format_->format(static_cast<UDate>(milliseconds), text);
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace velto
