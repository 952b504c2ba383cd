// The table of loaded images and the main program's build id, gathered once at
// installation: the dynamic loader cannot be asked from inside a signal handler.

#include "crash/crash_internal.h"

#include <elf.h>
#include <link.h>
#include <cstring>

namespace velto::crash {
namespace {

size_t padded(uint32_t size) { return (static_cast<size_t>(size) + 3) & ~static_cast<size_t>(3); }

}  // namespace

// Every bound is checked as "size - offset", with offset never past size, so no size a
// note claims can wrap the arithmetic and lead the walk outside the segment.
bool read_build_id(const unsigned char* notes, size_t size, BuildIDText& text) {
    static const char hex[] = "0123456789abcdef";
    constexpr size_t noteHeader = 3 * sizeof(uint32_t);
    size_t offset = 0;
    while (size - offset >= noteHeader) {
        uint32_t words[3];
        memcpy(words, notes + offset, sizeof words);
        const uint32_t nameSize = words[0], descriptorSize = words[1], type = words[2];
        const size_t nameOffset = offset + noteHeader;
        if (padded(nameSize) > size - nameOffset) return false;
        const size_t descriptorOffset = nameOffset + padded(nameSize);
        if (descriptorSize > size - descriptorOffset) return false;
        if (nameSize == 4 && type == NT_GNU_BUILD_ID && memcmp(notes + nameOffset, "GNU", 4) == 0) {
            if (descriptorSize < 1 || descriptorSize > maximumBuildIDBytes) return false;
            char* out = text;
            for (uint32_t i = 0; i < descriptorSize; ++i) {
                unsigned char byte = notes[descriptorOffset + i];
                *out++ = hex[byte >> 4];
                *out++ = hex[byte & 0xf];
            }
            *out = '\0';
            return true;
        }
        // The last note of a segment need not be padded; then nothing follows it.
        if (padded(descriptorSize) > size - descriptorOffset) return false;
        offset = descriptorOffset + padded(descriptorSize);
    }
    return false;
}

}  // namespace velto::crash

namespace {

constexpr size_t maximumImages = 1024;

VeltoImage images[maximumImages];
size_t imageCount = 0;
velto::crash::BuildIDText buildIDText;

int record_image(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_phdr == nullptr || info->dlpi_phnum == 0) return 0;
    const char* path = info->dlpi_name;
    const bool mainProgram = path == nullptr || path[0] == '\0';
    const uintptr_t base = info->dlpi_addr;
    uintptr_t end = base;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_NOTE && mainProgram) {
            velto::crash::read_build_id(reinterpret_cast<const unsigned char*>(base + header.p_vaddr), header.p_filesz,
                                        buildIDText);
        } else if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            uintptr_t segmentEnd = base + header.p_vaddr + header.p_memsz;
            if (segmentEnd > end) end = segmentEnd;
        }
    }
    if (imageCount == maximumImages || end <= base) return 0;

    const char* name = "Velto";
    if (!mainProgram) {
        const char* slash = strrchr(path, '/');
        const char* last = slash ? slash + 1 : path;
        if (*last != '\0') name = last;
    }
    char* copy = strdup(name);
    if (copy == nullptr) return 0;
    images[imageCount++] = VeltoImage{base, end, copy};
    return 0;
}

}  // namespace

extern "C" const char* velto_load_images(void) {
    dl_iterate_phdr(record_image, nullptr);
    return buildIDText;
}

extern "C" const VeltoImage* velto_image(uintptr_t address) {
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].start <= address && address < images[i].end) return &images[i];
    }
    return nullptr;
}
