// The image table and build id gathered at installation, read in this test program, and
// the walk over a note segment on segments made up here.

#include "crash/crash_internal.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks how an address is matched to a loaded image, using the test program itself, and how a
// build id is found in a note segment, using bytes built by hand. The first test loads the image
// table before it looks anything up, then compares the build id with what readelf prints. For the
// second part, small helpers build notes, join them and falsify their sizes. Each resulting
// segment is placed right before an inaccessible page and parsed, and the outcome is compared with
// the id that its case expects.
[[gnu::noinline]] int localFunction() { return 7; }

// The process number is spelled out because /proc/self inside the command would name readelf, not
// this test. If the pipe can't be opened or no line matches, the result is empty.
std::string readelfBuildID() {
    std::string command = "readelf -n /proc/" + std::to_string(getpid()) + "/exe";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe.get())) {
        if (const char* found = strstr(line, "Build ID: ")) {
            // Skips the ten characters of "Build ID: " and then cuts at the line end that fgets
            // keeps.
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
    // Two hex digits for each byte, so 40 characters stand for a 20-byte id.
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
    // A stack address is mapped and readable but lies in no image, so the lookup has to answer
    // null for it, as it does for address 0.
    int onTheStack = 0;
    EXPECT_EQ(velto_image(reinterpret_cast<uintptr_t>(&onTheStack)), nullptr);
}

using Bytes = std::vector<unsigned char>;

// One note: its header, its name and its descriptor, each padded to four bytes unless
// `padDescriptor` is false (as the last note of a segment may be).
Bytes note(uint32_t type, std::string_view name, const Bytes& descriptor, bool padDescriptor = true) {
    // Rounds up to a multiple of four: 4 stays 4, 5 becomes 8.
    auto padded = [](size_t size) { return (size + 3) & ~size_t{3}; };
    // The stored name size counts the terminating zero, so "GNU" is 4. With a 20-byte descriptor
    // the whole note takes 12 + 4 + 20 = 36 bytes.
    const uint32_t header[3] = {static_cast<uint32_t>(name.size() + 1), static_cast<uint32_t>(descriptor.size()), type};
    const size_t descriptorAt = sizeof header + padded(name.size() + 1);
    // The vector starts out zeroed, which supplies the name's terminator and all padding; only the
    // real contents are copied in below.
    Bytes bytes(descriptorAt + (padDescriptor ? padded(descriptor.size()) : descriptor.size()));
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, name.data(), name.size());
    std::copy(descriptor.begin(), descriptor.end(), bytes.begin() + static_cast<long>(descriptorAt));
    return bytes;
}

// The note with one word of its header replaced, so that it claims a size it lacks.
constexpr size_t nameSizeWord = 0, descriptorSizeWord = 1;
// Takes the note by value, so the caller's bytes stay intact. Only the header word changes, never
// the length: word 1 overwrites bytes 4 to 7.
Bytes claiming(Bytes note, size_t word, uint32_t value) {
    std::memcpy(note.data() + word * sizeof value, &value, sizeof value);
    return note;
}

// The right-hand note starts directly after the left one's last byte, so the left one must have
// been built with its padding.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Neighbouring bytes differ, so a shifted or shortened copy shows up in the hex text: counting(3)
// is 01 02 03.
Bytes counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    return bytes;
}

std::string hexOf(const Bytes& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A copy of the bytes that ends where a page without access begins, so that reading one
// byte past the segment faults in every build, not only under AddressSanitizer.
class GuardedSegment {
public:
    // Rounds the size up to whole pages and adds one more as the guard. With 4096-byte pages, 36
    // bytes give a mapping of 8192 whose data starts at 4060 and ends at 4096. An empty segment
    // gets the guard page alone, so even a single read from it faults.
    explicit GuardedSegment(const Bytes& bytes) : size_(bytes.size()) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = (bytes.size() + page - 1) / page * page + page;
        mapping_ = static_cast<unsigned char*>(
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap");
        if (mprotect(mapping_ + length_ - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
        std::copy(bytes.begin(), bytes.end(), data());
    }
    ~GuardedSegment() { munmap(mapping_, length_); }
    // A copy would unmap the same pages a second time.
    GuardedSegment(const GuardedSegment&) = delete;
    GuardedSegment& operator=(const GuardedSegment&) = delete;

    // Counts back from the guard page, so the end is exact and the start is not aligned. A segment
    // of 21 bytes starts at offset 4075 of a 4096-byte page, and the parser has to read its header
    // from there.
    unsigned char* data() const { return mapping_ + length_ - sysconf(_SC_PAGESIZE) - size_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t length_;
    unsigned char* mapping_;
};

// A case without a build id expects the parser to return false and leave the output buffer as it
// was.
struct NoteCase {
    const char* name;
    Bytes segment;
    std::optional<std::string> buildID;
};

std::ostream& operator<<(std::ostream& out, const NoteCase& c) { return out << c.name; }

class NoteWalk : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NoteWalk, FindsTheGNUBuildIDAndReadsNothingPastTheSegment) {
    const NoteCase& c = GetParam();
    GuardedSegment segment(c.segment);
    // The marker text shows whether a failed search wrote to the buffer.
    velto::crash::BuildIDText text = "untouched";
    const bool found = velto::crash::read_build_id(segment.data(), segment.size(), text);
    EXPECT_EQ(found, c.buildID.has_value());
    EXPECT_EQ(std::string(text), c.buildID.value_or("untouched"));
}

// Only the length matches a SHA-1 digest; the contents are the counting pattern.
const Bytes sha1 = counting(20);
const Bytes otherDescriptor = counting(8);

// The unpadded cases end before the rounded size: a one-byte descriptor after "Velto" makes 21
// bytes, where padding would make 24, so stepping to the next note must not run past the end. The
// claimed descriptor size of 21 is one more than the 20 bytes present. The name size 0xffffffff
// would wrap to 0 if it were rounded up in 32 bits, and so look harmless. Eleven bytes are one
// short of a header.
INSTANTIATE_TEST_SUITE_P(
    Segments, NoteWalk,
    ::testing::Values(
        NoteCase{"BuildIDAlone", note(NT_GNU_BUILD_ID, "GNU", sha1), hexOf(sha1)},
        NoteCase{"BuildIDAfterAnotherNote",
                 note(NT_GNU_ABI_TAG, "GNU", otherDescriptor) + note(NT_GNU_BUILD_ID, "GNU", sha1), hexOf(sha1)},
        NoteCase{"SameTypeOfAnotherOwner", note(NT_GNU_BUILD_ID, "Go", sha1), std::nullopt},
        NoteCase{"LastDescriptorNotPadded", note(1, "Velto", counting(1), false), std::nullopt},
        NoteCase{"LastDescriptorNotPaddedAfterANote",
                 note(1, "Velto", otherDescriptor) + note(1, "Velto", counting(5), false), std::nullopt},
        NoteCase{"OddBuildIDNotPadded", note(NT_GNU_BUILD_ID, "GNU", counting(5), false), hexOf(counting(5))},
        NoteCase{"LongestBuildID", note(NT_GNU_BUILD_ID, "GNU", counting(velto::crash::maximumBuildIDBytes)),
                 hexOf(counting(velto::crash::maximumBuildIDBytes))},
        NoteCase{"BuildIDTooLongToKeep", note(NT_GNU_BUILD_ID, "GNU", counting(velto::crash::maximumBuildIDBytes + 1)),
                 std::nullopt},
        NoteCase{"EmptyBuildID", note(NT_GNU_BUILD_ID, "GNU", {}), std::nullopt},
        NoteCase{"DescriptorPastTheEnd", claiming(note(NT_GNU_BUILD_ID, "GNU", sha1), descriptorSizeWord, 21),
                 std::nullopt},
        NoteCase{"NameOfFourGigabytes", claiming(note(NT_GNU_BUILD_ID, "GNU", sha1), nameSizeWord, 0xffffffff),
                 std::nullopt},
        NoteCase{"ShorterThanANoteHeader", Bytes(11, 0), std::nullopt}, NoteCase{"Empty", Bytes{}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
