/*
 * Picks the user's locale name from the environment, passing over empty variables like unset ones.
 */
#include "core/labels_locale.h"

#include <cstdlib>

namespace velto {

std::string userLocale(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace velto
