#pragma once
// A test suite whose tests share one private desktop, brought up before the first test
// and taken down after the last.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A shared desktop plus a fresh folder of small document files for each test.
template <DesktopOptions options = DesktopOptions{}>
class SharedDesktopWithDocuments : public SharedDesktopTest<options> {
protected:
    void SetUp() override {
        files = std::filesystem::path(this->session->directory()) / "documents";
        std::filesystem::create_directories(files);
    }

    // Writes a document holding its own name and returns its absolute path.
    std::string document(const std::string& name) {
        std::string path = (files / name).string();
        std::ofstream(path) << name << "\n";
        return path;
    }

    std::filesystem::path files;
};

}  // namespace velto::test
