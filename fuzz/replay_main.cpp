// The entry point of a fuzz target outside libFuzzer: runs the target once
// over every file under the folders and files named on the command line, in
// path order, and fails when none was found. The normal build links each
// target with it and the test suite replays the seed corpus, so a target that
// no longer compiles, or that crashes on a seed, fails there and not only in
// the next fuzzing run.
//
// As libFuzzer does, it calls the target's LLVMFuzzerInitialize (when it has
// one) with the arguments before reading them, and hands each input over in a
// buffer of its exact size, so that a sanitizer build sees a read past it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Targets with a custom mutator call libFuzzer's own one; a replay never
// mutates, so it is only there to link.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* /*data*/, std::size_t /*size*/, std::size_t /*max_size*/) {
    std::fputs("replay: LLVMFuzzerMutate called outside libFuzzer\n", stderr);
    std::abort();
}

namespace {

// The regular files at `path`: itself, or every one below it.
bool collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& out) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        out.push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, ec)) return false;
    for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) out.push_back(it->path());
    }
    return !ec;
}

bool replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // Exactly the input's size (new[0] still gives a pointer of its own).
    const auto data = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fputs("replay: no input (name seed files or folders)\n", stderr);
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const std::filesystem::path& input : inputs) {
        // Named first, so that a crash shows the input it was on.
        std::fprintf(stderr, "replay: running %s\n", input.c_str());
        if (!replay(input)) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 1;
        }
    }
    std::printf("replay: %zu inputs ran\n", inputs.size());
    return 0;
}
