#include "core/app_page.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>

#include "core/labels_locale.h"

namespace velto {

AppPage::AppPage(const WindowHistory& history, const std::map<std::string, std::string>& excluded, std::int64_t index) {
    std::map<std::string, std::string> names = excluded;
    for (const Visit& visit : history.visits()) {
        AppIdentity app = visit.window().app();
        names.insert_or_assign(app.id(), app.name());
    }
    std::vector<AppIdentity> all;
    all.reserve(names.size());
    for (const auto& [id, name] : names) all.emplace_back(id, name);
    sortApps(all);

    const auto count = static_cast<std::int64_t>(all.size());
    if (count == 0) return;
    const std::int64_t lastPage = (count - 1) / pageSize;
    index_ = std::clamp<std::int64_t>(index, 0, lastPage);
    const std::int64_t start = index_ * pageSize;
    const std::int64_t end = std::min(start + pageSize, count);
    apps_.assign(all.begin() + start, all.begin() + end);
    hasNext_ = end < count;
}

void AppPage::sortApps(std::vector<AppIdentity>& apps) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = userLocale("LC_COLLATE");
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(
        locale.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(locale.c_str()), status));
    if (U_FAILURE(status)) collator.reset();
    // Secondary strength tells letters and accents apart but not upper from lower case.
    if (collator) collator->setStrength(icu::Collator::SECONDARY);

    // Code-point order of UTF-8 texts is their byte order, which std::string compares.
    std::stable_sort(apps.begin(), apps.end(), [&](const AppIdentity& a, const AppIdentity& b) {
        if (collator) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            const UCollationResult order = collator->compareUTF8(a.name(), b.name(), compareStatus);
            if (order != UCOL_EQUAL) return order == UCOL_LESS;
        } else if (a.name() != b.name()) {
            return a.name() < b.name();
        }
        return a.id() < b.id();
    });
}

}  // namespace velto
