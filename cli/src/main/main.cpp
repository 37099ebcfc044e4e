// Process entry of the qenc executable.

#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

namespace {
constexpr const char* kVersion = "0.7.0";
}

int main(int argc, char** argv) {
    CLI::App app{"qenc: compiles scene documents and assets into binaries for the device runtime", "qenc"};
    app.set_version_flag("-V,--version", std::string("qenc ") + kVersion);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // Help and version are successes; every usage error ends with status 2.
        return code == 0 ? 0 : 2;
    }
    return 0;
}
