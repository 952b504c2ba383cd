/*
 * Reads and writes go straight to the shared store as JSON values, and each getter checks the type
 * before converting, since get throws on a mismatch. Pausing and excluding flush at once; an
 * option waits for a later save.
 */
#include "core/preferences.h"

#include <utility>

namespace velto {
namespace {

constexpr const char* pausedKey = "trackingPaused";
constexpr const char* excludedKey = "excludedApplications";

}  // namespace

Preferences::Preferences(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

bool Preferences::paused() const {
    const nlohmann::json value = store_->value(pausedKey);
    return value.is_boolean() && value.get<bool>();
}

void Preferences::setPaused(bool paused) {
    store_->set(pausedKey, paused);
    store_->flush();
}

std::map<std::string, std::string> Preferences::excluded() const {
    const nlohmann::json value = store_->value(excludedKey);
    if (!value.is_object()) return {};
    std::map<std::string, std::string> result;
    for (const auto& [id, name] : value.items()) {
        if (!name.is_string()) return {};
        result.emplace(id, name.get<std::string>());
    }
    return result;
}

void Preferences::toggle(const AppIdentity& app) {
    if (app.id().empty()) return;
    std::map<std::string, std::string> list = excluded();
    // erase returns how many entries it removed: 1 means the id was listed and is now gone, 0 that
    // it must be added.
    if (list.erase(app.id()) == 0) list.emplace(app.id(), app.name());
    store_->set(excludedKey, nlohmann::json(list));
    store_->flush();
}

bool Preferences::operator[](Option option) const {
    const nlohmann::json value = store_->value(std::string(rawValue(option)));
    // A missing key reads as null, which is no Boolean, so the option counts as on.
    return !value.is_boolean() || value.get<bool>();
}

void Preferences::set(Option option, bool on) { store_->set(std::string(rawValue(option)), on); }

}  // namespace velto
