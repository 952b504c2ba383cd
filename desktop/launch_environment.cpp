/*
 * Records the name of each variable it sets, so that launch contexts can drop exactly those.
 */
#include "desktop/launch_environment.h"

#include <string>
#include <vector>

namespace velto {
namespace {

std::vector<std::string>& setHere() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void setForVeltoAlone(const char* name, const char* value) {
    // A repeated call also ends here: the first value stays and the name is listed once.
    if (g_getenv(name)) return;
    g_setenv(name, value, TRUE);
    setHere().emplace_back(name);
}

Ref<GAppLaunchContext> userLaunchContext() {
    Ref<GAppLaunchContext> context = ref(g_app_launch_context_new());
    // Unsetting restores the earlier state, since a listed name had no value before; this process
    // keeps its own.
    for (const std::string& name : setHere()) g_app_launch_context_unsetenv(context.get(), name.c_str());
    return context;
}

}  // namespace velto
