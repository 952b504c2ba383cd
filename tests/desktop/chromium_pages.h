#pragma once
// Real Chromium on the harness's desktop with pages of its own, the first selected;
// Chromium names its window after the selected tab's page title.

#include <unistd.h>

#include <string>
#include <vector>

namespace velto::test {

inline const std::string firstPage = "First page", secondPage = "Second page", thirdPage = "Third page";

// The window title Chromium gives a window whose selected tab shows `page`.
inline std::string chromiumTitle(const std::string& page) { return page + " - Chromium"; }

// The command line of a browser that publishes its accessibility tree at once, keeps its
// profile in `profile`, opens one tab per title (a page of that title, built into its
// address) and reaches for nothing on the network.
inline std::vector<std::string> chromiumCommand(const std::string& profile,
                                                const std::vector<std::string>& pages = {firstPage, secondPage}) {
    std::vector<std::string> argv{"chromium"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // the sandbox refuses to run as root
    for (const char* flag : {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--force-renderer-accessibility"})
        argv.push_back(flag);
    argv.push_back("--user-data-dir=" + profile);
    for (const std::string& page : pages)
        argv.push_back("data:text/html,<title>" + page + "</title><p>" + page + "</p>");
    return argv;
}

}  // namespace velto::test
