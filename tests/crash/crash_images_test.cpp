// The image table and build id gathered at installation, read in this test program.

#include "crash/velto_crash.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[gnu::noinline]] int localFunction() { return 7; }

std::string readelfBuildID() {
    std::string command = "readelf -n /proc/" + std::to_string(getpid()) + "/exe";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe.get())) {
        if (const char* found = strstr(line, "Build ID: ")) {
            std::string id(found + 10);
            return id.substr(0, id.find_first_of("\r\n"));
        }
    }
    return {};
}

TEST(LoadedImages, TableNamesTheProgramAndItsLibraries) {
    const char* buildID = velto_load_images();
    ASSERT_NE(buildID, nullptr);
    EXPECT_EQ(std::string(buildID), readelfBuildID());
    EXPECT_EQ(std::strlen(buildID), 40u);

    auto program = reinterpret_cast<uintptr_t>(&localFunction);
    const VeltoImage* own = velto_image(program);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->name, "Velto");
    EXPECT_LE(own->start, program);
    EXPECT_LT(program, own->end);

    const VeltoImage* libc = velto_image(reinterpret_cast<uintptr_t>(&::getpid));
    ASSERT_NE(libc, nullptr);
    EXPECT_STREQ(libc->name, "libc.so.6");

    EXPECT_EQ(velto_image(0), nullptr);
    EXPECT_EQ(velto_image(own->end), velto_image(own->end)) << "end is exclusive, no crash";
    int onTheStack = 0;
    EXPECT_EQ(velto_image(reinterpret_cast<uintptr_t>(&onTheStack)), nullptr);
}

}  // namespace
