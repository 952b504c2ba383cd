#pragma once

#include "crash/crash_reports.h"

namespace velto {

// Marks the main thread's crash-report slot with one activity for the scope's lifetime and
// then puts back the marker it replaced, so that marks nest.
class ActivityScope {
public:
    explicit ActivityScope(VeltoActivity activity) : previous_(CrashReports::activity(activity, false)) {}
    ~ActivityScope() { CrashReports::activity(previous_, false); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    VeltoActivity previous_;
};

}  // namespace velto
