#pragma once

#include <locale.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// ICU's collator, opaque here: only core/name_collation.cpp sees ICU's headers.
struct UCollator;

namespace velto {

// Compares UTF-8 names under one locale's collation at secondary strength: letters and
// accents are told apart, upper and lower case are not. ICU is opened when the first
// collation is made rather than linked, since linking it costs every start time and
// memory whether a list is ever sorted or not (bench/RESULTS-gtk.md has the figures).
//
// When ICU cannot be opened (the library or one of its entry points is missing, or it has
// no collator for the locale), names are case-folded and compared under the C library's
// collation of the locale; when the C library does not have the locale either, the folded
// names compare in code-point order. Either way case is ignored.
class NameCollation {
public:
    // `locale` as the environment gives it ("de_DE.UTF-8", "sr_RS@latin"); empty, "C" and
    // "POSIX" give ICU's root collation, or code-point order without ICU.
    explicit NameCollation(const std::string& locale);

    // Negative when `a` sorts before `b`, zero when they compare the same, positive after.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct Close {
        void operator()(UCollator* collator) const;
    };
    struct Free {
        void operator()(locale_t locale) const { freelocale(locale); }
    };
    std::unique_ptr<UCollator, Close> collator_;
    // The C library's collation, made only when ICU's could not be.
    std::unique_ptr<std::remove_pointer_t<locale_t>, Free> fallback_;
};

}  // namespace velto
