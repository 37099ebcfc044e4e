#pragma once
// The bytes this process has read through system calls so far ("rchar" of
// /proc/self/io): what a test counts to see that a run reads each file once,
// whatever the files are read with.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace qenc::test {

// Nothing where the kernel keeps no such count.
inline std::optional<std::uint64_t> bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

}  // namespace qenc::test
