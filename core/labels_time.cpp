#include "core/labels_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "core/locale_name.h"

namespace velto {
namespace {

using namespace short_times;

const Style* styleNamed(std::string_view name) {
    const Name* listed = listedName(name);
    return listed ? &styles[listed->style] : nullptr;
}

const Style& styleFor(std::string_view locale) {
    std::string name = withoutCodeSet(locale);
    if (const Style* style = styleNamed(name)) return *style;
    // ICU's canonical form writes a modifier as a variant: "sr_RS@latin" is "sr_RS_LATIN".
    if (const std::size_t at = name.find('@'); at != std::string::npos) {
        std::string variant = name.substr(at + 1);
        std::transform(variant.begin(), variant.end(), variant.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        name = name.substr(0, at) + "_" + variant;
    }
    // Then ICU's fallback: the name without its last part, down to the root.
    for (;;) {
        if (const Style* style = styleNamed(name)) return *style;
        const std::size_t cut = name.rfind('_');
        if (cut == std::string::npos) return styles[rootStyle];
        name.resize(cut);
    }
}

}  // namespace

TimeFormatter::TimeFormatter(std::string_view locale) : style_(&styleFor(locale)) {}

std::string TimeFormatter::textAt(const std::tm& local) const {
    const int minuteOfDay = local.tm_hour * 60 + local.tm_min;
    const Exception* first = exceptions + style_->firstException;
    const Exception* last = first + style_->exceptionCount;
    for (const Exception* exception = first; exception != last; ++exception)
        if (exception->minute == minuteOfDay) return std::string(textOf(exception->text));
    std::string text(textOf(style_->before[local.tm_hour]));
    text += textOf(minuteTexts[style_->minutes][local.tm_min]);
    text += textOf(style_->after[local.tm_hour]);
    return text;
}

std::string TimeFormatter::format(TimePoint time) const {
    // Floor keeps times before 1970 in their minute.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    const std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_)
        if (seconds >= kept.from && seconds < kept.until) return kept.text;
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    Kept& slot = kept_[nextKept_];
    nextKept_ = (nextKept_ + 1) % keptTexts;
    slot.text = textAt(local);
    slot.from = slot.until = seconds;
    // The local minute around the time stamp, kept only when the zone's offset is the same
    // at its first and its last second (a change of offset need not fall on a minute of
    // the old or the new local time). A leap second keeps nothing.
    const std::time_t start = seconds - local.tm_sec, lastSecond = start + 59;
    std::tm first{}, last{};
    if (local.tm_sec < 60 && localtime_r(&start, &first) != nullptr && localtime_r(&lastSecond, &last) != nullptr &&
        first.tm_gmtoff == local.tm_gmtoff && last.tm_gmtoff == local.tm_gmtoff) {
        slot.from = start;
        slot.until = lastSecond + 1;
    }
    return slot.text;
}

}  // namespace velto
