#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/option.h"
#include "core/preferences_store.h"
#include "core/window.h"

namespace velto {

// The typed view of the preferences store: whether tracking is paused, which applications
// are excluded, and the five options. It caches nothing, so copies share the store and
// every read goes to it. A stored value of an unexpected type reads as the default.
// Used on the main thread, like its store.
class Preferences {
public:
    // Keeps the store; reads nothing.
    explicit Preferences(std::shared_ptr<PreferencesStore> store);

    const std::shared_ptr<PreferencesStore>& store() const { return store_; }

    // "trackingPaused"; false unless a Boolean true is stored.
    bool paused() const;
    // Saved at once.
    void setPaused(bool paused);

    // "excludedApplications": application id to name. Empty unless the stored value is an
    // object whose every value is a text.
    std::map<std::string, std::string> excluded() const;
    // Adds the application to the excluded ones, or removes it when its id is already there
    // (whatever name it was stored with), and saves the whole list at once. An identity with
    // an empty id changes nothing.
    void toggle(const AppIdentity& app);

    // The option's switch; true unless a Boolean false is stored.
    bool operator[](Option option) const;
    // Stored at once, saved with the store's next save.
    void set(Option option, bool on);

private:
    std::shared_ptr<PreferencesStore> store_;
};

}  // namespace velto
