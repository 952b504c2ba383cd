#include "crash/crash_reports.h"

#include "crash/crash_reports_text.h"
#include "crash/velto_build_info.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace velto {
namespace {

constexpr std::string_view failureLine = "Velto could not enable all local crash reports.";

// One log line on standard error: local date and time, process name and id, the text.
void logLine(std::string_view text) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, length);
    char rest[16];
    std::snprintf(rest, sizeof rest, ".%03d ", static_cast<int>(millis));
    line.append(rest).append(program_invocation_short_name);
    line.append("[").append(std::to_string(getpid())).append("] ").append(text).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string_view CrashReports::text(Mode mode) { return mode == Mode::x11 ? "X11" : "GNOME Wayland worker"; }

std::optional<CrashReports::Mode> CrashReports::mode(std::string_view text) {
    for (Mode candidate : {Mode::x11, Mode::gnome}) {
        if (CrashReports::text(candidate) == text) return candidate;
    }
    return std::nullopt;
}

VeltoActivity CrashReports::activity(VeltoActivity activity, bool worker) {
    return velto_crash_activity(worker, activity);
}

bool CrashReports::installHandler(Mode mode) {
    // The handler can only stamp the crash with time(), which reads a clock that lags
    // the precise one by up to a tick; the start is read from the same clock, so that
    // a crash just after the start never reads as earlier than it.
    const std::string started = crash_text::internetTime(time(nullptr));
    const std::filesystem::path reports = directory();
    if (reports.empty()) return false;
    const std::string name = crash_text::newReportName();
    const std::string system = crash_text::systemDescription();
    const std::string header =
        crash_text::reportHeader({text(mode), system, getpid(), started, build_info::version, build_info::build});
    const std::string marker = prepareDirectory(reports);
    return velto_crash_install(reports.c_str(), name.c_str(), marker.c_str(), header.c_str());
}

void CrashReports::install(Mode mode) {
    try {
        if (installHandler(mode)) return;
    } catch (const std::exception&) {
        // The error itself is not shown: the one line below is all the user sees.
    }
    logLine(failureLine);
}

}  // namespace velto
