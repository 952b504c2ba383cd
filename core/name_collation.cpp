#include "core/name_collation.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <glib.h>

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

// The C library's collation of the locale with UTF-8 for its code set, since names are
// UTF-8 whatever the locale's own code set: "sv_SE.ISO-8859-1@euro" is opened as
// "sv_SE.UTF-8@euro", and no language as "C.UTF-8" (code-point order). None when the C
// library does not have it.
locale_t utf8Collation(const std::string& locale) {
    std::string name = withoutCodeSet(locale);
    if (name.empty() || name == "POSIX") name = "C";
    name.insert(std::min(name.find('@'), name.size()), ".UTF-8");
    return newlocale(LC_COLLATE_MASK, name.c_str(), nullptr);
}

struct FreeText {
    void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, FreeText>;

// The form in which the C library compares a name: ill-formed UTF-8 replaced by U+FFFD,
// compatibility forms composed (ICU's secondary strength does not tell "ﬁ" from "fi"
// either), then case-folded, so that names differing only in case are the same text.
std::string folded(std::string_view name) {
    const Text valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    const Text composed(g_utf8_normalize(valid.get(), -1, G_NORMALIZE_ALL_COMPOSE));
    const Text folded(g_utf8_casefold(composed.get(), -1));
    return folded.get();
}

}  // namespace

void NameCollation::Close::operator()(UCollator* collator) const {
    // A collator exists only when the functions were loaded.
    collationFunctions()->close(collator);
}

NameCollation::NameCollation(const std::string& locale) {
    collator_ = [&]() -> std::unique_ptr<UCollator, Close> {
        const CollationFunctions* icu = collationFunctions();
        if (icu == nullptr) return nullptr;
        // The table made from ICU at build time knows the names the C library supports and
        // ICU's own, with the outdated language codes replaced ("tl_PH" is Filipino), which
        // ICU's C API does not do; other names are canonicalised by ICU.
        const short_times::Name* listed = short_times::listedName(withoutCodeSet(locale));
        const std::optional<std::string> name =
            listed ? std::string(short_times::textOf(listed->canonical)) : canonicalLocale(*icu, locale);
        if (!name) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, Close> collator(icu->open(name->c_str(), &status));
        if (U_FAILURE(status) || !collator) return nullptr;
        icu->setStrength(collator.get(), UCOL_SECONDARY);
        return collator;
    }();
    if (!collator_) fallback_.reset(utf8Collation(locale));
}

int NameCollation::compare(std::string_view a, std::string_view b) const {
    if (collator_ && fitsICU(a) && fitsICU(b)) {
        // Ill-formed UTF-8 compares as U+FFFD; nothing else can fail here.
        UErrorCode status = U_ZERO_ERROR;
        return collationFunctions()->compare(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()), &status);
    }
    const std::string foldedA = folded(a), foldedB = folded(b);
    if (fallback_) return strcoll_l(foldedA.c_str(), foldedB.c_str(), fallback_.get());
    // Code-point order of UTF-8 texts is their byte order.
    return foldedA.compare(foldedB);
}

}  // namespace velto
