#pragma once
// A test suite whose tests share one private desktop, brought up before the first test
// and taken down after the last.

#include <gtest/gtest.h>

#include "tests/harness/desktop_session.h"

namespace velto::test {

template <DesktopOptions options = DesktopOptions{}>
class SharedDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new DesktopSession(options); }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    static inline DesktopSession* session = nullptr;
};

}  // namespace velto::test
