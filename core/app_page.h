#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/window.h"
#include "core/window_history.h"

namespace velto {

// One page of the excluded-apps list: every application the user has met (the excluded
// ones and those with visits in the history), sorted by name, cut into pages of pageSize.
// A plain value, computed afresh for every rendering.
class AppPage {
public:
    static constexpr std::int64_t pageSize = 7;

    // Merges `excluded` (id to name) with the applications of the history's visits, the
    // newest visit's name winning, sorts them and takes page `index`, clamped into range.
    AppPage(const WindowHistory& history, const std::map<std::string, std::string>& excluded, std::int64_t index);

    // This page's applications, in order; empty only when there are none at all.
    const std::vector<AppIdentity>& apps() const { return apps_; }
    // The page actually shown, from 0.
    std::int64_t index() const { return index_; }
    // More applications follow this page.
    bool hasNext() const { return hasNext_; }

private:
    // By name under the user's collation (LC_ALL, LC_COLLATE, LANG), case ignored; names
    // that compare the same are ordered by id in code-point order.
    static void sortApps(std::vector<AppIdentity>& apps);

    std::vector<AppIdentity> apps_;
    std::int64_t index_ = 0;
    bool hasNext_ = false;
};

}  // namespace velto
