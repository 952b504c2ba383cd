#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velto {

// An application as the exclusion settings and the menu name it.
class AppIdentity {
public:
    // The id falls back to the name when it is absent or empty; the name falls back to the
    // chosen id when it is empty.
    AppIdentity(std::optional<std::string> id, std::string name);

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;

private:
    std::string id_;
    std::string name_;
};

// One top-level window as a window tracker reports it. Immutable once built: a window
// whose title changed is a different value with the same id.
class Window {
public:
    // The trackers' form: an empty title takes the application's name; the session-bus
    // identities start absent.
    Window(std::uint64_t id, std::string application, std::string title,
           std::optional<std::int32_t> processID = std::nullopt,
           std::optional<std::string> applicationID = std::nullopt);

    // Every field exactly as given, with no fallback for an empty title (the decoded form).
    static Window fromFields(std::uint64_t id, std::string application, std::string title,
                             std::optional<std::int32_t> processID, std::optional<std::string> applicationID,
                             std::optional<std::string> busName, std::optional<std::string> objectPath);

    std::uint64_t id() const { return id_; }
    const std::string& application() const { return application_; }
    const std::string& title() const { return title_; }
    std::optional<std::int32_t> processID() const { return processID_; }
    const std::optional<std::string>& applicationID() const { return applicationID_; }
    const std::optional<std::string>& busName() const { return busName_; }
    const std::optional<std::string>& objectPath() const { return objectPath_; }

    // The application identity: applicationID when present and not empty, else application.
    AppIdentity app() const;

    // All seven fields; texts compare by code point.
    friend bool operator==(const Window&, const Window&) = default;

private:
    Window() = default;

    std::uint64_t id_ = 0;
    std::string application_;
    std::string title_;
    std::optional<std::int32_t> processID_;
    std::optional<std::string> applicationID_;
    std::optional<std::string> busName_;
    std::optional<std::string> objectPath_;
};

}  // namespace velto
