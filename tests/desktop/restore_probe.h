#pragma once
// A restore request whose callbacks the test controls and records.

#include "desktop/velto_desktop.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velto::test {

struct RestoreProbe {
    // isActive answers true for this many calls, then false (-1: always true).
    int activeCalls = -1;
    int isActiveAsked = 0;
    bool requestTabAnswer = true;
    std::vector<int32_t> requestedTabs;
    std::string busName;
    std::string objectPath;

    VeltoRestoreRequest request(uint32_t window) {
        return {window, busName.c_str(), objectPath.c_str(), &RestoreProbe::isActive, &RestoreProbe::requestTab, this};
    }

private:
    static bool isActive(void* context) {
        auto* probe = static_cast<RestoreProbe*>(context);
        ++probe->isActiveAsked;
        return probe->activeCalls < 0 || probe->isActiveAsked <= probe->activeCalls;
    }
    static bool requestTab(void* context, int32_t tab) {
        auto* probe = static_cast<RestoreProbe*>(context);
        probe->requestedTabs.push_back(tab);
        return probe->requestTabAnswer;
    }
};

}  // namespace velto::test
