/*
 * Builds one page of the applications known from the history and the exclusion list. Both sources
 * are merged by id, sorted by name, and cut to the requested page.
 */
#include "core/app_page.h"

#include <algorithm>

#include "core/labels_locale.h"
#include "core/name_collation.h"

namespace velto {

AppPage::AppPage(const WindowHistory& history, const std::map<std::string, std::string>& excluded, std::int64_t index) {
    std::map<std::string, std::string> names = excluded;
    for (const Visit& visit : history.visits()) {
        AppIdentity app = visit.window().app();
        // A visited application's name replaces the one stored with its exclusion, and later
        // visits replace earlier ones.
        names.insert_or_assign(app.id(), app.name());
    }
    std::vector<AppIdentity> all;
    all.reserve(names.size());
    for (const auto& [id, name] : names) all.emplace_back(id, name);
    sortApps(all);

    const auto count = static_cast<std::int64_t>(all.size());
    if (count == 0) return;
    // With a page size of 10, 21 applications make 2 the last index, so a request for page 5 shows
    // page 2.
    const std::int64_t lastPage = (count - 1) / pageSize;
    index_ = std::clamp<std::int64_t>(index, 0, lastPage);
    const std::int64_t start = index_ * pageSize;
    const std::int64_t end = std::min(start + pageSize, count);
    apps_.assign(all.begin() + start, all.begin() + end);
    hasNext_ = end < count;
}

void AppPage::sortApps(std::vector<AppIdentity>& apps) {
    const NameCollation collation(userLocale("LC_COLLATE"));
    std::stable_sort(apps.begin(), apps.end(), [&](const AppIdentity& a, const AppIdentity& b) {
        const int order = collation.compare(a.name(), b.name());
        if (order != 0) return order < 0;
        // Ids are unique here, so equal names still keep a fixed order across pages.
        return a.id() < b.id();
    });
}

}  // namespace velto
