/*
 * Fills in missing window and application names or keeps them untouched: the public constructor
 * applies the title fallback, fromFields() bypasses it, and app() derives the identity through
 * AppIdentity.
 */
#include "core/window.h"

#include <utility>

namespace velto {

// id_ is declared before name_, so it is set first: it copies name before name is moved from, and
// name_ can then read it. With no id and the name "Mail", both become "Mail".
AppIdentity::AppIdentity(std::optional<std::string> id, std::string name)
    : id_(id && !id->empty() ? std::move(*id) : name), name_(name.empty() ? id_ : std::move(name)) {}

Window::Window(std::uint64_t id, std::string application, std::string title, std::optional<std::int32_t> processID,
               std::optional<std::string> applicationID)
    : id_(id),
      application_(std::move(application)),
      title_(title.empty() ? application_ : std::move(title)),
      processID_(processID),
      applicationID_(std::move(applicationID)) {}

Window Window::fromFields(std::uint64_t id, std::string application, std::string title,
                          std::optional<std::int32_t> processID, std::optional<std::string> applicationID,
                          std::optional<std::string> busName, std::optional<std::string> objectPath) {
    Window window;
    window.id_ = id;
    window.application_ = std::move(application);
    window.title_ = std::move(title);
    window.processID_ = processID;
    window.applicationID_ = std::move(applicationID);
    window.busName_ = std::move(busName);
    window.objectPath_ = std::move(objectPath);
    return window;
}

AppIdentity Window::app() const { return AppIdentity(applicationID_, application_); }

}  // namespace velto
