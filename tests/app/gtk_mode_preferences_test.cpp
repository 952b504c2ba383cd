// GTK mode's start and saves with preferences files that are anything but a good one, read
// from outside: the bar comes and the settings show the defaults, a toggle's save stays
// within the store's bound and keeps the file it could not read, and a save that cannot
// be made is told once.

#include <sys/stat.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/option.h"
#include "core/preferences_text.h"
#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

std::string text(std::string_view view) { return std::string(view); }

// How often `part` occurs in `whole`.
size_t occurrences(const std::string& whole, const std::string& part) {
    size_t count = 0;
    for (size_t at = whole.find(part); at != std::string::npos; at = whole.find(part, at + part.size())) ++count;
    return count;
}

void writeText(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

struct HostileFile {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;  // of what is kept beside the new file
};

std::ostream& operator<<(std::ostream& out, const HostileFile& c) { return out << c.name; }

class GtkModePreferences : public GtkModeTest, public ::testing::WithParamInterface<HostileFile> {};

// Each would stop or crash the start, or grow the first save without bound, if it were read.
TEST_P(GtkModePreferences, AnUnreadableFileStartsWithTheDefaultsAndIsKeptBesideTheFirstSave) {
    const HostileFile& c = GetParam();
    const fs::path file = folders.preferencesPath();
    fs::create_directories(file.parent_path());
    c.make(file);

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press("Velto", "button Quit Velto"));
    auto rows = showPopover();
    ASSERT_TRUE(rows);
    for (Option option : allOptions) {
        EXPECT_TRUE(contains(*rows, "checked " + text(label(option)))) << ::testing::PrintToString(*rows);
    }
    const std::string times = text(label(Option::times));
    ASSERT_TRUE(press(times, "button " + times));
    auto status = velto->stop();
    ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status);

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_LE(fs::file_size(file), preferences_text::maximumBytes);
    std::optional<nlohmann::json> saved = folders.preferences();
    ASSERT_TRUE(saved) << "no preferences saved";
    EXPECT_EQ(*saved, (nlohmann::json{{text(rawValue(Option::times)), false}}));
    EXPECT_EQ(fs::symlink_status(file.string() + ".unreadable").type(), c.type);
    const std::string errors = velto->errors();
    EXPECT_EQ(occurrences(errors, "Velto could not read its preferences in " + file.string()), 1u) << errors;
    EXPECT_EQ(
        occurrences(errors, "Velto kept the preferences file it could not read as " + file.string() + ".unreadable."),
        1u)
        << errors;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Files, GtkModePreferences,
    ::testing::Values(
        HostileFile{"NestedDeeply",
                    [](const fs::path& file) { writeText(file, R"({"times": false, "zzz": )" + nested(100000) + "}"); },
                    fs::file_type::regular},
        HostileFile{"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                    fs::file_type::fifo},
        HostileFile{"LinkToAnEndlessDevice", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                    fs::file_type::symlink},
        HostileFile{"LargerThanAnyRealOne",
                    [](const fs::path& file) {
                        writeText(file, R"({"times": false, "pad": ")" +
                                            std::string(preferences_text::maximumBytes, 'x') + "\"}");
                    },
                    fs::file_type::regular},
        HostileFile{"Directory", [](const fs::path& file) { fs::create_directories(file / "inside"); },
                    fs::file_type::directory}),
    [](const auto& info) { return std::string(info.param.name); });

using GtkModePreferenceSaves = GtkModeTest;

// The preferences' folder is taken by a file, so no save can succeed: the options still
// switch in the popover, and the failure is told once, not at every save.
TEST_F(GtkModePreferenceSaves, ASaveThatCannotBeMadeIsToldOnce) {
    writeText(folders.preferencesPath().parent_path(), "a file where the folder belongs");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press("Velto", "button Quit Velto"));
    const std::string times = text(label(Option::times)), names = text(label(Option::names));
    ASSERT_TRUE(press(times, "button " + times));
    ASSERT_TRUE(press(names, "button " + names));
    ASSERT_TRUE(press(times, "checked " + times));
    auto status = velto->stop();
    ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status);

    const std::string errors = velto->errors();
    EXPECT_EQ(occurrences(errors, "Velto could not save its preferences in " + folders.preferencesPath().string() +
                                      " (Not a directory)."),
              1u)
        << errors;
    EXPECT_EQ(occurrences(errors, "Velto could not read its preferences"), 0u) << errors;
}

}  // namespace
}  // namespace velto::test
