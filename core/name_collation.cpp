#include "core/name_collation.h"

#include <dlfcn.h>

#include <cstdint>
#include <optional>

// ICU's C API only, and only its declarations: the entry points are looked up at run time.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uvernum.h>

#include "core/locale_name.h"
#include "core/short_time_table.h"

// ICU's headers rename every entry point after the version (ucol_open is a macro for
// ucol_open_72) and only the renamed symbol is in the library, so the name to look up is
// the macro's expansion as text.
#define VELTO_ICU_SYMBOL_TEXT(symbol) #symbol
#define VELTO_ICU_SYMBOL(function) VELTO_ICU_SYMBOL_TEXT(function)
// The entry point with the type the headers declare, so that a mismatch fails to compile.
#define VELTO_ICU_RESOLVE(library, function) \
    reinterpret_cast<decltype(&function)>(dlsym(library, VELTO_ICU_SYMBOL(function)))

namespace velto {
namespace {

struct CollationFunctions {
    decltype(&uloc_canonicalize) canonicalize;
    decltype(&ucol_open) open;
    decltype(&ucol_setStrength) setStrength;
    decltype(&ucol_strcollUTF8) compare;
    decltype(&ucol_close) close;
};

std::optional<CollationFunctions> load() {
    // The soname of the release the headers describe. The collation library loads ICU's
    // common one, where uloc_canonicalize lives, and a look-up through the handle searches
    // the libraries it loaded as well.
    void* library = dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    const CollationFunctions functions{
        VELTO_ICU_RESOLVE(library, uloc_canonicalize), VELTO_ICU_RESOLVE(library, ucol_open),
        VELTO_ICU_RESOLVE(library, ucol_setStrength),  VELTO_ICU_RESOLVE(library, ucol_strcollUTF8),
        VELTO_ICU_RESOLVE(library, ucol_close),
    };
    if (!functions.canonicalize || !functions.open || !functions.setStrength || !functions.compare ||
        !functions.close) {
        dlclose(library);
        return std::nullopt;
    }
    return functions;
}

// Loaded at the first call and kept open for the rest of the process (collators made from
// it may live anywhere); none when ICU is missing. A local static's initialisation is
// thread-safe.
const CollationFunctions* collationFunctions() {
    static const std::optional<CollationFunctions> loaded = load();
    return loaded ? &*loaded : nullptr;
}

// ICU's canonical form of a POSIX locale value: the code set dropped, "@latin" a variant,
// "C" and "POSIX" names that ICU's collation takes for the root locale.
std::optional<std::string> canonicalLocale(const CollationFunctions& icu, const std::string& locale) {
    std::string name(ULOC_FULLNAME_CAPACITY, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            icu.canonicalize(locale.c_str(), name.data(), static_cast<int32_t>(name.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(length) > name.size()) {
            name.resize(static_cast<std::size_t>(length));
            continue;
        }
        // A name that fills the buffer exactly is left unterminated, which std::string's own
        // terminator after the last character makes up for.
        if (U_FAILURE(status)) return std::nullopt;
        name.resize(static_cast<std::size_t>(length));
        return name;
    }
}

bool fitsICU(std::string_view text) { return text.size() <= static_cast<std::size_t>(INT32_MAX); }

}  // namespace

void NameCollation::Close::operator()(UCollator* collator) const {
    // A collator exists only when the functions were loaded.
    collationFunctions()->close(collator);
}

NameCollation::NameCollation(const std::string& locale) {
    const CollationFunctions* icu = collationFunctions();
    if (icu == nullptr) return;
    // The table made from ICU at build time knows the names the C library supports and
    // ICU's own, with the outdated language codes replaced ("tl_PH" is Filipino), which
    // ICU's C API does not do; other names are canonicalised by ICU.
    const short_times::Name* listed = short_times::listedName(withoutCodeSet(locale));
    const std::optional<std::string> name =
        listed ? std::string(short_times::textOf(listed->canonical)) : canonicalLocale(*icu, locale);
    if (!name) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, Close> collator(icu->open(name->c_str(), &status));
    if (U_FAILURE(status) || !collator) return;
    icu->setStrength(collator.get(), UCOL_SECONDARY);
    collator_ = std::move(collator);
}

int NameCollation::compare(std::string_view a, std::string_view b) const {
    if (collator_ && fitsICU(a) && fitsICU(b)) {
        // Ill-formed UTF-8 compares as U+FFFD; nothing else can fail here.
        UErrorCode status = U_ZERO_ERROR;
        return collationFunctions()->compare(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()), &status);
    }
    // Code-point order of UTF-8 texts is their byte order.
    return a.compare(b);
}

}  // namespace velto
