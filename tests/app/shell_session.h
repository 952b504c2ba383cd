#pragma once
// Runs the real `velto --shell` as a child of the test, with its crash reports in a fresh
// state directory and its standard error in a file, and talks to it line by line.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/folder_handler.h"
#include "tests/harness/child_process.h"
#include "tests/harness/test_files.h"

namespace velto::test {

// The JSON form of a window with the three required keys and any extra ones.
inline nlohmann::json windowJson(uint64_t id, const std::string& application, const std::string& title,
                                 nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json window{{"id", id}, {"application", application}, {"title", title}};
    window.update(extra);
    return window;
}

inline nlohmann::json focusOn(nlohmann::json window) { return {{"action", "focus"}, {"window", std::move(window)}}; }

class ShellSession {
public:
    // `prefix` goes before the program's path in a shell command line (for `exec -a NAME`),
    // `arguments` after it; `outputSuffix` after the redirection of standard error.
    // Unless `onDesktop`, the child sees no display and no session bus. Either way its
    // default folder handler is a script that records what it was asked to open.
    explicit ShellSession(const std::string& arguments = "--shell", const std::string& prefix = "exec",
                          const std::string& outputSuffix = "", std::vector<std::string> environment = {},
                          bool onDesktop = false) {
        auto base = state_.path().string();
        environment.insert(environment.end(),
                           {"XDG_STATE_HOME=" + base, "XDG_DATA_HOME=" + base + "/data",
                            "XDG_DATA_DIRS=" + base + "/data", "XDG_CONFIG_HOME=" + base + "/config"});
        if (!onDesktop)
            environment.insert(environment.end(), {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
        std::string command = prefix + " \"$0\" " + arguments + " 2>\"$1\"" + outputSuffix;
        child_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/bash", "-c", command, VELTO_BINARY, errorPath().string()}, environment);
    }

    ChildProcess& child() { return *child_; }
    std::filesystem::path crashDirectory() const { return state_.path() / "velto" / "crashes"; }
    std::filesystem::path errorPath() const { return state_.path() / "stderr.txt"; }
    std::string errors() const { return readFile(errorPath()); }
    // What the folder handler was asked to open, one path a line.
    std::filesystem::path openedPath() const { return folderHandler_.openedPath(); }
    const FolderHandler& folderHandler() const { return folderHandler_; }

    // Writes one command line and reads the reply to it.
    nlohmann::json send(const nlohmann::json& command) {
        child_->writeLine(command.dump());
        return reply();
    }

    nlohmann::json reply() {
        auto line = child_->readLine();
        if (!line) throw std::runtime_error("no reply from velto");
        return nlohmann::json::parse(*line);
    }

    // Writes a line that may get a reply, followed by a harmless probe command, and reads
    // up to the probe's reply: the reply to the line, or nothing when it got none.
    std::optional<nlohmann::json> sendMaybe(const std::string& line) {
        child_->writeLine(line);
        child_->writeLine(nlohmann::json{{"action", "closed"}, {"id", 987654321}, {"generation", ++probes_}}.dump());
        nlohmann::json first = reply();
        if (isProbe(first)) {
            lastProbe_ = first;
            return std::nullopt;
        }
        lastProbe_ = reply();
        if (!isProbe(lastProbe_)) throw std::runtime_error("unexpected reply: " + lastProbe_.dump());
        return first;
    }

    // Writes a line that must get no reply and returns the probe's reply, which shows the
    // state after the line.
    nlohmann::json sendWithoutReply(const std::string& line) {
        if (auto unexpected = sendMaybe(line)) throw std::runtime_error("unexpected reply: " + unexpected->dump());
        return lastProbe_;
    }

    // Ticks for the window `id` until a tick reply shows these visits.
    bool tickUntilLive(uint64_t id, const nlohmann::json& live) {
        return waitUntil([&] {
            auto reply = sendMaybe(nlohmann::json{{"action", "tick"}, {"id", id}}.dump());
            return reply && (*reply)["live"] == live;
        });
    }

private:
    TemporaryDirectory state_;
    FolderHandler folderHandler_{state_.path() / "data", state_.path() / "config", state_.path()};
    std::unique_ptr<ChildProcess> child_;
    bool isProbe(const nlohmann::json& reply) const { return reply.value("generation", -1) == probes_; }

    long probes_ = 1000000;
    nlohmann::json lastProbe_;
};

// The reply without its per-command fields, for comparing the state behind two replies.
inline nlohmann::json stateOf(nlohmann::json reply) {
    for (const char* key : {"generation", "activate", "departed", "previousWindow", "destination"}) reply.erase(key);
    return reply;
}

}  // namespace velto::test
