#include "core/labels_locale.h"

#include <cstdlib>

namespace velto {

icu::Locale userLocale(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        // ICU's canonical form drops the code set and maps "C" and "POSIX" to the root locale.
        return icu::Locale::createCanonical(value);
    }
    return icu::Locale::getRoot();
}

}  // namespace velto
