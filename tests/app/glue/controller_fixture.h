#pragma once
// A controller over a preferences store in a temporary directory, a scripted launch-at-
// login item, a clock that moves only when told and the recording desktop fakes.
//
// Scenario steps, separated by spaces (windows are capital letters as in the history
// script: window A has id 'A', application and title "A", process id 100 + 'A'):
//   A        window A becomes active and the X event poll sends observe
//   -        no window is active any more (the poll reports no window), then observe
//   o        the poll sends observe (after an activation: the window arrived)
//   <, >     the back / forward action        s3   select visit 3
//   x:A      window A is destroyed without a destroy event (activation fails)
//   c:A      window A is destroyed and the poll sends closed with its id
//   t        tick                              +2   the clock moves on 2 seconds

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/controller.h"
#include "core/labels.h"
#include "core/monotonic_clock.h"
#include "core/preferences_location.h"
#include "core/preferences_store.h"
#include "crash/crash_reports.h"
#include "tests/app/glue/recording_controls.h"
#include "tests/app/glue/recording_desktop.h"
#include "tests/core/history_script.h"
#include "tests/harness/test_files.h"

namespace velto::test {

// The launch-at-login item's file, as the test wants it.
struct LoginScript {
    LoginState state = LoginState::disabled;
    bool writeFails = false;
    std::vector<bool> writes;
};

inline LoginItem scriptedLogin(const std::shared_ptr<LoginScript>& script, std::shared_ptr<PreferencesStore> store,
                               bool installed = true) {
    return LoginItem(
        installed, std::move(store), false, [script] { return script->state; },
        [script](bool on) {
            script->writes.push_back(on);
            if (script->writeFails)
                throw std::filesystem::filesystem_error("autostart", std::make_error_code(std::errc::io_error));
            script->state = on ? LoginState::enabled : LoginState::disabled;
        });
}

class ControllerTest : public ::testing::Test {
public:
    static inline std::atomic<double> seconds{1000};

    void SetUp() override {
        controls().reset();
        desktop().reset();
        seconds = 1000;
        MonotonicClock::replace([] { return seconds.load(); });
        CrashReports::activity(VeltoActivity::idle, false);
        configHome.emplace("XDG_CONFIG_HOME", directory.path().string());
        store = std::make_shared<PreferencesStore>(preferencesFile());
        make();
    }

    void TearDown() override {
        setProcessController(nullptr);
        if (controller) controller->restoration().memory->drain();
        controller.reset();
        store.reset();
        configHome.reset();
        MonotonicClock::replace(nullptr);
        controls().reset();
        desktop().reset();
    }

    // A new controller over the same store and item.
    void make(bool installed = true) {
        setProcessController(nullptr);
        controller = std::make_unique<Controller>(Preferences(store), scriptedLogin(login, store, installed));
        setProcessController(controller.get());
    }

    Controller& c() { return *controller; }
    Preferences preferences() { return Preferences(store); }

    static ActiveWindow activeWindow(char letter) {
        Window window = script::window(letter);
        return ActiveWindow{static_cast<uint32_t>(window.id()), *window.processID(), window.application(),
                            window.title()};
    }

    // Runs the scenario steps above.
    void run(const std::string& steps) {
        std::istringstream words(steps);
        for (std::string word; words >> word;) step(word);
    }

    std::string history() { return script::describe(c().history()); }

    // The calls of one render, made on its own.
    std::vector<std::string> rendered() {
        controls().takeCalls();
        c().render();
        return controls().takeCalls();
    }

    // Expected calls with "{tN}" standing for the time text of visit N.
    std::vector<std::string> expand(std::vector<std::string> lines) {
        for (std::string& line : lines) {
            for (size_t start; (start = line.find("{t")) != std::string::npos;) {
                size_t end = line.find('}', start);
                int64_t sequence = std::stoll(line.substr(start + 2, end - start - 2));
                std::string time;
                for (const Visit& visit : c().history().visits())
                    if (visit.sequence() == sequence) time = Labels::time(visit.time());
                line.replace(start, end - start + 1, time);
            }
        }
        return lines;
    }

    TemporaryDirectory directory;
    std::optional<ScopedEnvironment> configHome;
    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<LoginScript> login = std::make_shared<LoginScript>();
    std::unique_ptr<Controller> controller;

private:
    void step(const std::string& word) {
        if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z') {
            ActiveWindow window = activeWindow(word[0]);
            controls().windows[window.window] = window;
            controls().active = window;
            c().perform(VeltoAction::observe, 0);
        } else if (word == "-") {
            controls().active = ActiveWindow{};
            c().perform(VeltoAction::observe, 0);
        } else if (word == "o") {
            c().perform(VeltoAction::observe, 0);
        } else if (word == "<") {
            c().perform(VeltoAction::back, 0);
        } else if (word == ">") {
            c().perform(VeltoAction::forward, 0);
        } else if (word == "t") {
            c().perform(VeltoAction::tick, 0);
        } else if (word[0] == 's') {
            c().perform(VeltoAction::select, std::stoull(word.substr(1)));
        } else if (word[0] == '+') {
            seconds = seconds + std::stod(word.substr(1));
        } else if (word.size() == 3 && word[1] == ':' && (word[0] == 'x' || word[0] == 'c')) {
            auto id = static_cast<uint32_t>(word[2]);
            controls().windows.erase(id);
            if (word[0] == 'c') c().perform(VeltoAction::closed, id);
        } else {
            throw std::invalid_argument("unknown step " + word);
        }
    }
};

}  // namespace velto::test
