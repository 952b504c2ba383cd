#pragma once
// The fixture of the glue's tests against the recording desktop layer: the layer's record
// emptied before and after each test, and a clock that stands still, which keeps every
// restore within its time window however slowly the worker gets to it.

#include <gtest/gtest.h>

#include "core/monotonic_clock.h"
#include "tests/app/glue/recording_desktop.h"

namespace velto::test {

class GlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop().reset();
        MonotonicClock::replace([] { return 1000.0; });
    }
    void TearDown() override {
        MonotonicClock::replace(nullptr);
        desktop().reset();
    }
};

}  // namespace velto::test
