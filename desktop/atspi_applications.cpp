#include "desktop/atspi_applications.h"

#include <cstring>
#include <optional>

namespace {

// The bus names the registry lists, in its order (the desktop's child indexes); none
// when it did not answer with a list.
std::optional<std::vector<std::string>> listed_names(AtspiAccessible* desktop) {
    const AtspiObject* object = ATSPI_OBJECT(desktop);
    const Owned<DBusMessage> reply =
        call_application(object->app, object->path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren");
    if (!reply || strcmp(dbus_message_get_signature(reply.get()), "a(so)") != 0) return std::nullopt;
    DBusMessageIter answer, list;
    if (!dbus_message_iter_init(reply.get(), &answer)) return std::nullopt;
    dbus_message_iter_recurse(&answer, &list);
    std::vector<std::string> names;
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
        DBusMessageIter reference;
        dbus_message_iter_recurse(&list, &reference);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&reference, &name);
        names.emplace_back(name ? name : "");
    }
    return names;
}

}  // namespace

std::vector<AtspiAccessible*> AccessibleApplications::of(int32_t pid, int64_t deadline) {
    if (generation_ != atspi_generation()) {
        byName_.clear();
        generation_ = atspi_generation();
    }
    Ref<AtspiAccessible> desktop = atspi_desktop();
    if (!desktop) return {};
    const std::optional<std::vector<std::string>> names = listed_names(desktop.get());
    if (!names) return {};

    std::unordered_map<std::string, Application> listed;
    bool late = false;  // the budget ran out before every new name was looked up
    for (size_t index = 0; index < names->size(); ++index) {
        const std::string& name = (*names)[index];
        if (name.empty() || listed.count(name)) continue;
        if (auto known = byName_.find(name); known != byName_.end()) {
            listed.emplace(name, std::move(known->second));
            continue;
        }
        if (!late) late = g_get_monotonic_time() > deadline;
        if (late) continue;
        // The desktop's child at the listed index, unless the list changed meanwhile: the
        // next listing gets another chance at it.
        Ref<AtspiAccessible> root(atspi_accessible_get_child_at_index(desktop.get(), static_cast<int>(index), nullptr));
        AtspiApplication* application = root ? ATSPI_OBJECT(root.get())->app : nullptr;
        if (!application || !application->bus_name || name != application->bus_name) continue;
        reattach_application(application);
        auto process = static_cast<int32_t>(atspi_accessible_get_process_id(root.get(), nullptr));
        if (process <= 0) continue;  // the name has no owner any more
        listed.emplace(name, Application{process, std::move(root)});
    }
    byName_ = std::move(listed);
    if (late) return {};  // what was looked up is kept for the next capture

    std::vector<AtspiAccessible*> applications;
    for (const auto& [name, application] : byName_)
        if (application.pid == pid) applications.push_back(application.root.get());
    return applications;
}

AccessibleApplications& accessible_applications() {
    // Never destroyed: its references are dropped with the process, not after libatspi's
    // own clean-up at exit.
    static auto* directory = new AccessibleApplications;
    return *directory;
}
