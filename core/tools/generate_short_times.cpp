// Writes the table behind TimeFormatter (core/short_time_table.h): for every locale name
// ICU knows, and every POSIX locale name the C library supports, how ICU's short time
// style shows each minute of the day. The program reads the table instead of linking ICU,
// whose libraries and data would cost it more memory than all of its own code.
//
// A locale's 1,440 texts are kept as, per hour, the text before and after the minute;
// the minute's 60 texts (their digits differ between numbering systems); and the few
// minutes that do not follow that shape (a day period of its own for noon). Every text
// is checked against ICU before it is written: a locale whose times cannot be put this
// way, or whose short style shows seconds or a time zone, stops the build.
//
// Usage: generate_short_times OUTPUT.cpp [SUPPORTED-LOCALES-FILE]
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include "core/locale_name.h"

namespace {

constexpr int hours = 24;
constexpr int minutesPerHour = 60;
constexpr int minutesOfDay = hours * minutesPerHour;
// More would mean the shape does not fit the locale at all.
constexpr std::size_t allowedExceptions = 48;
// 2024-01-15 00:00 UTC: any day serves, a time without a date is the same on every day.
constexpr UDate day = 19737.0 * 86400 * 1000;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "generate_short_times: " << why << "\n";
    std::exit(1);
}

std::set<std::string> candidateNames(const char* supported) {
    std::set<std::string> names = {"", "C", "POSIX"};
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = uloc_openAvailableByType(ULOC_AVAILABLE_WITH_LEGACY_ALIASES, &status);
    if (U_FAILURE(status)) fail(std::string("ICU lists no locales: ") + u_errorName(status));
    int32_t length = 0;
    while (const char* name = uenum_next(all, &length, &status)) names.emplace(name, length);
    uenum_close(all);
    if (supported != nullptr) {
        std::ifstream lines(supported);
        if (!lines) fail(std::string("cannot read ") + supported);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            if (!name.empty() && name[0] != '#') names.insert(velto::withoutCodeSet(name));
        }
    }
    return names;
}

// What the program did when it still formatted with ICU: the canonical form of the
// user's value, the root locale when none was set.
icu::Locale canonicalLocale(const std::string& name) {
    return name.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(name.c_str());
}

std::unique_ptr<icu::DateFormat> shortTimeFormat(const std::string& name) {
    const icu::Locale locale = canonicalLocale(name);
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format) format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getRoot()));
    if (!format) fail("ICU makes no short time format for \"" + name + "\"");
    format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    return format;
}

// The table stands for the time of day only: a field that shows seconds, or the zone
// (which the table could not follow), would make it wrong.
void checkPattern(const icu::DateFormat& format, const std::string& name) {
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(&format);
    if (simple == nullptr) fail("\"" + name + "\" has no pattern");
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && icu::UnicodeString(u"sSAzZvVOXx").indexOf(c) >= 0) {
            std::string text;
            pattern.toUTF8String(text);
            fail("the short time style of \"" + name + "\" shows more than hours and minutes: " + text);
        }
    }
}

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

struct Style {
    std::array<std::string, hours> before, after;
    std::array<std::string, minutesPerHour> minutes;
    std::map<int, std::string> exceptions;

    bool operator<(const Style& other) const {
        return std::tie(before, after, minutes, exceptions) <
               std::tie(other.before, other.after, other.minutes, other.exceptions);
    }
};

Style decompose(const std::vector<std::string>& texts, const std::string& name) {
    Style style;
    for (int hour = 0; hour < hours; ++hour) {
        // Minute 0 may be noon's or midnight's own text; the others of the hour share it.
        const std::string& first = texts[hour * minutesPerHour + 1];
        std::size_t prefix = first.size(), suffix = first.size();
        for (int minute = 2; minute < minutesPerHour; ++minute) {
            const std::string& text = texts[hour * minutesPerHour + minute];
            std::size_t same = 0;
            while (same < prefix && same < text.size() && text[same] == first[same]) ++same;
            prefix = same;
            same = 0;
            while (same < suffix && same < text.size() &&
                   text[text.size() - 1 - same] == first[first.size() - 1 - same])
                ++same;
            suffix = same;
        }
        // Digits of one numbering system share their leading bytes; the parts end and
        // begin at whole characters.
        while (prefix > 0 && continuation(first[prefix])) --prefix;
        while (suffix > 0 && continuation(first[first.size() - suffix])) --suffix;
        if (prefix + suffix > first.size()) fail("\"" + name + "\": the hour's texts overlap");
        style.before[hour] = first.substr(0, prefix);
        style.after[hour] = first.substr(first.size() - suffix);
    }
    // The text of each minute is the one most hours show around it.
    for (int minute = 0; minute < minutesPerHour; ++minute) {
        std::map<std::string, int> votes;
        for (int hour = 0; hour < hours; ++hour) {
            const std::string& text = texts[hour * minutesPerHour + minute];
            const std::string &before = style.before[hour], &after = style.after[hour];
            if (text.size() >= before.size() + after.size() && text.starts_with(before) && text.ends_with(after))
                ++votes[text.substr(before.size(), text.size() - before.size() - after.size())];
        }
        if (votes.empty()) fail("\"" + name + "\": no hour shows minute " + std::to_string(minute));
        int best = 0;
        for (const auto& [text, count] : votes)
            if (count > best) {
                best = count;
                style.minutes[minute] = text;
            }
    }
    for (int minute = 0; minute < minutesOfDay; ++minute) {
        const int hour = minute / minutesPerHour;
        const std::string built = style.before[hour] + style.minutes[minute % minutesPerHour] + style.after[hour];
        if (built != texts[minute]) style.exceptions[minute] = texts[minute];
    }
    if (style.exceptions.size() > allowedExceptions)
        fail("\"" + name + "\": " + std::to_string(style.exceptions.size()) + " minutes do not fit the shape");
    return style;
}

class Pool {
public:
    // Equal texts are stored once.
    std::pair<std::size_t, std::size_t> add(const std::string& text) {
        const auto [at, added] = offsets_.try_emplace(text, bytes_.size());
        if (added) bytes_ += text;
        return {at->second, text.size()};
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::map<std::string, std::size_t> offsets_;
};

std::string text(Pool& pool, const std::string& value) {
    const auto [offset, size] = pool.add(value);
    return "{" + std::to_string(offset) + ", " + std::to_string(size) + "}";
}

struct Listed {
    std::string canonical;
    std::size_t style;
};

void write(const char* output, const std::map<std::string, Listed>& names, const std::vector<Style>& styles,
           std::size_t root) {
    Pool pool;
    std::map<std::array<std::string, minutesPerHour>, std::size_t> minuteTables;
    for (const Style& style : styles) minuteTables.try_emplace(style.minutes, minuteTables.size());

    std::string body = "const Style styles[] = {\n";
    std::string exceptions = "const Exception exceptions[] = {\n";
    std::size_t exceptionCount = 0;
    for (const Style& style : styles) {
        body += "    {{";
        for (const std::string& part : style.before) body += text(pool, part) + ", ";
        body += "}, {";
        for (const std::string& part : style.after) body += text(pool, part) + ", ";
        body += "}, " + std::to_string(minuteTables.at(style.minutes)) + ", " + std::to_string(exceptionCount) + ", " +
                std::to_string(style.exceptions.size()) + "},\n";
        for (const auto& [minute, value] : style.exceptions) {
            exceptions += "    {" + std::to_string(minute) + ", " + text(pool, value) + "},\n";
            ++exceptionCount;
        }
    }
    body += "};\n\n";
    // An array may not be empty.
    if (exceptionCount == 0) exceptions += "    {0, {0, 0}},\n";
    exceptions += "};\n\n";

    std::vector<std::string> tables(minuteTables.size());
    for (const auto& [minutes, index] : minuteTables) {
        std::string row = "    {";
        for (const std::string& minute : minutes) row += text(pool, minute) + ", ";
        tables[index] = row + "},\n";
    }
    std::string minuteRows = "const Text minuteTexts[][60] = {\n";
    for (const std::string& row : tables) minuteRows += row;
    minuteRows += "};\n\n";

    std::string nameRows = "const Name names[] = {\n";
    for (const auto& [name, listed] : names)
        nameRows += "    {" + text(pool, name) + ", " + text(pool, listed.canonical) + ", " +
                    std::to_string(listed.style) + "},\n";
    nameRows += "};\nconst std::size_t nameCount = " + std::to_string(names.size()) + ";\n\n";

    // Every byte as a three-digit octal escape: no escape can run into the next character.
    std::string poolRows = "const char pool[] =\n    \"";
    std::size_t column = 0;
    for (unsigned char byte : pool.bytes()) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        poolRows += escaped;
        if (++column % 24 == 0) poolRows += "\"\n    \"";
    }
    poolRows += "\";\n\n";

    std::ofstream file(output);
    file << "// Generated by core/tools/generate_short_times.cpp from ICU " U_ICU_VERSION "; do not edit.\n"
         << "#include \"core/short_time_table.h\"\n\nnamespace velto::short_times {\n\n"
         << poolRows << nameRows << body << exceptions << minuteRows << "const std::uint16_t rootStyle = " << root
         << ";\n\n}  // namespace velto::short_times\n";
    if (!file.flush()) fail(std::string("cannot write ") + output);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) fail("usage: generate_short_times OUTPUT.cpp [SUPPORTED-LOCALES-FILE]");
    // ICU falls back to its default locale for a language it has no data for. In the
    // program the default was the user's own locale, which then fell back to the root:
    // the root is the default here, whatever the build's environment says.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) fail(std::string("ICU keeps its default locale: ") + u_errorName(status));
    std::map<Style, std::size_t> styleIndex;
    std::vector<Style> styles;
    std::map<std::string, Listed> names;
    std::vector<std::string> texts(minutesOfDay);
    for (const std::string& name : candidateNames(argc == 3 ? argv[2] : nullptr)) {
        const std::unique_ptr<icu::DateFormat> format = shortTimeFormat(name);
        checkPattern(*format, name);
        for (int minute = 0; minute < minutesOfDay; ++minute) {
            icu::UnicodeString value;
            format->format(day + minute * 60.0 * 1000, value);
            texts[minute].clear();
            value.toUTF8String(texts[minute]);
        }
        Style style = decompose(texts, name);
        const auto [at, added] = styleIndex.try_emplace(style, styles.size());
        if (added) styles.push_back(std::move(style));
        names[name] = {canonicalLocale(name).getName(), at->second};
    }
    if (styles.size() > UINT16_MAX) fail("too many styles");
    write(argv[1], names, styles, names.at("").style);
    return 0;
}
