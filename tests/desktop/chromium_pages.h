#pragma once
// Real Chromium on the harness's desktop with two pages of its own, the first selected;
// Chromium names its window after the selected tab's page title.

#include <unistd.h>

#include <string>
#include <vector>

namespace velto::test {

inline const std::string firstPage = "First page", secondPage = "Second page";

// The command line of a browser that publishes its accessibility tree at once, keeps its
// profile in `profile` and reaches for nothing on the network.
inline std::vector<std::string> chromiumCommand(const std::string& profile) {
    std::vector<std::string> argv{"chromium"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // the sandbox refuses to run as root
    for (const char* flag : {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--force-renderer-accessibility"})
        argv.push_back(flag);
    argv.push_back("--user-data-dir=" + profile);
    argv.push_back("data:text/html,<title>" + firstPage + "</title><p>one</p>");
    argv.push_back("data:text/html,<title>" + secondPage + "</title><p>two</p>");
    return argv;
}

}  // namespace velto::test
