#pragma once
// The fuzzer's bytes as an open regular file (in memory), for readers that take one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/regular_file.h"

namespace norvik::fuzz {

inline platform::RegularFile input_file(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    auto file = platform::adopt_regular_file(fd);
    if (!file) std::abort();
    return std::move(*file);
}

}  // namespace norvik::fuzz
