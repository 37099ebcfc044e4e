// Fuzzes one request line of the editor service, the input editors send
// most, through QenService::handle_json_line: decoding, parameter rules and
// every method, with a fresh service per line. The service runs inside a
// private folder holding the example scene with its pictures and font (as
// scene.json) and a components folder, so relative paths in a request reach
// real files.
//
// The service resolves relative paths against the working directory, so the
// fuzzer works inside its folder. Requests may write bundles where they say:
// a line whose parameters name a path outside the folder (an absolute path,
// or one through "..") is skipped, so the fuzzer never writes anywhere else,
// and what requests write inside it is removed after each line.
//
// Every line gets exactly one reply; the reply and the notifications it
// queued are each one line of JSON with the fields of the protocol.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/service/protocol.hpp"
#include "daemon/service/service.hpp"
#include "fuzz_temp.hpp"
#include "scene_fixture.hpp"

namespace {

// Request lines with a scene text inside stay well below this.
constexpr std::size_t kMaxInput = 64 * 1024;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "service fuzz mismatch: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

const qenc::fuzz::TempFolder& folder() {
    static const qenc::fuzz::TempFolder dir("service");
    return dir;
}

// What the fixture holds: every path below the folder, with the size and
// time of each file, to notice a request that replaced one.
struct Stamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
};
using Fixture = std::map<std::filesystem::path, Stamp>;

Fixture& fixture() {
    static Fixture entries;
    return entries;
}

Fixture stamps() {
    Fixture out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder().path(), ec)) {
        Stamp stamp;
        if (entry.is_regular_file(ec)) {
            stamp.size = entry.file_size(ec);
            stamp.time = entry.last_write_time(ec);
        }
        out.emplace(entry.path(), stamp);
    }
    return out;
}

void write_fixture() {
    qenc::fuzz::write_scene_fixture(folder());
    folder().write("scene.json", qenc::fuzz::read_source_file(qenc::fuzz::example_folder() / "scene.json"));
}

bool leaves_folder(std::string_view path) {
    return path.starts_with('/') || path.find("..") != std::string_view::npos;
}

// Whether any string in `value` that may be used as a path leaves the
// folder. Scene texts ("text") are only read, never used as paths.
bool names_outside(const nlohmann::json& value) {
    if (value.is_string()) return leaves_folder(value.get_ref<const std::string&>());
    if (value.is_array()) {
        for (const nlohmann::json& item : value)
            if (names_outside(item)) return true;
    }
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            if (key != "text" && names_outside(item)) return true;
    }
    return false;
}

void check_line(const qenc::daemon::Response& response, bool reply) {
    std::string line;
    response.serialize(line);
    if (line.find('\n') != std::string::npos) fail("a reply spans several lines", line);
    const auto back = nlohmann::json::parse(line, nullptr, false);
    if (!back.is_object() || !back.contains("ok") || !back["ok"].is_boolean()) fail("reply without ok", line);
    if (reply && back.contains("method")) fail("a reply carries a method", line);
    if (!reply && (!back.contains("method") || !response.ok)) fail("a notification without method or result", line);
    if (response.ok != response.result.has_value() || response.ok == response.error.has_value())
        fail("a reply needs exactly one of result and error", line);
}

// Removes what a request wrote into the folder, and writes the fixture
// again when a request replaced one of its files.
void restore_folder() {
    const Fixture now = stamps();
    std::error_code ec;
    bool replaced = false;
    for (const auto& [path, stamp] : now) {
        const auto kept = fixture().find(path);
        if (kept == fixture().end()) {
            std::filesystem::remove_all(path, ec);
        } else if (kept->second.size != stamp.size || kept->second.time != stamp.time) {
            replaced = true;
        }
    }
    if (replaced) {
        write_fixture();
        fixture() = stamps();
    }
}

// The fuzzer's own arguments that name files: corpus folders and the values
// of these flags.
constexpr std::string_view kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir=", "-data_flow_trace="};

// Makes the paths among the arguments absolute. libFuzzer reads its
// arguments only after this initialisation, which moves the process into
// the fuzz folder.
void anchor_arguments(int argc, char** argv) {
    static std::vector<std::string> anchored;
    anchored.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view prefix;
        if (arg.starts_with('-')) {
            for (const std::string_view flag : kPathFlags)
                if (arg.starts_with(flag)) prefix = flag;
            if (prefix.empty() || arg.size() == prefix.size()) continue;
        }
        const std::filesystem::path value(arg.substr(prefix.size()));
        if (value.is_absolute()) continue;
        anchored.push_back(std::string(prefix) + std::filesystem::absolute(value).string());
        argv[i] = anchored.back().data();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    write_fixture();
    fixture() = stamps();
    anchor_arguments(*argc, *argv);
    if (::chdir(folder().path().c_str()) != 0) fail("cannot enter the fuzz folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto request = qenc::daemon::decode_request(line); request && names_outside(request->params)) return 0;

    qenc::daemon::QenService service;
    const qenc::daemon::Response reply = service.handle_json_line(line);
    check_line(reply, true);
    for (const qenc::daemon::Response& note : service.take_notifications()) check_line(note, false);
    restore_folder();
    return 0;
}
