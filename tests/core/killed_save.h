#pragma once
// A save of writeFileAtomically killed at its most delicate moment: the temporary file is
// complete and synced, the rename has not happened.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/atomic_file.h"

namespace velto::test {

inline void saveKilledBeforeItsRename(const std::filesystem::path& file, const std::string& contents) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeFileAtomically(file, contents, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                            [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

}  // namespace velto::test
