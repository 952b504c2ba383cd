#pragma once

#include <memory>
#include <string>
#include <string_view>

// ICU's collator, opaque here: only core/name_collation.cpp sees ICU's headers.
struct UCollator;

namespace velto {

// Compares UTF-8 names under one locale's collation at secondary strength: letters and
// accents are told apart, upper and lower case are not. ICU is opened when the first
// collation is made rather than linked, since linking it costs every start its relocations
// whether a list is ever sorted or not. When it cannot be opened (the library or one of its
// entry points is missing, or it has no collator for the locale) names compare in
// code-point order.
class NameCollation {
public:
    // `locale` as the environment gives it ("de_DE.UTF-8", "sr_RS@latin"); empty, "C" and
    // "POSIX" give ICU's root collation.
    explicit NameCollation(const std::string& locale);

    // Negative when `a` sorts before `b`, zero when they compare the same, positive after.
    int compare(std::string_view a, std::string_view b) const;

    // The locale's collation is in use rather than code-point order.
    bool collates() const { return collator_ != nullptr; }

private:
    struct Close {
        void operator()(UCollator* collator) const;
    };
    std::unique_ptr<UCollator, Close> collator_;
};

}  // namespace velto
