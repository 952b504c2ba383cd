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

std::string TimeFormatter::format(TimePoint time) const {
    // Floor keeps times before 1970 in their minute.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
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

}  // namespace velto
