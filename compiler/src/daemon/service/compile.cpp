#include "daemon/service/compile.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "daemon/agent/api.hpp"
#include "binary/bundle.hpp"
#include "binary/reader.hpp"
#include "core/files.hpp"
#include "core/read_record.hpp"
#include "core/utf8.hpp"
#include "diagnostics/diagnostics.hpp"
#include "daemon/service/params.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "frontend/assets.hpp"
#include "requirements/bundle.hpp"
#include "scene/link/link.hpp"

namespace qenc::daemon {

namespace {

using Result = std::expected<json::Value, ServiceError>;
using Paths = std::vector<std::filesystem::path>;

ServiceError write_failure(const files::WriteError& error) { return ServiceError::io(error.message); }

// An output that is a FIFO or a device never holds the service, and so
// every later request, for long: one without a reader fails at once, and
// one not taken whole within this time fails too, however little its
// reader takes at a time.
constexpr std::chrono::seconds kOutputPatience{5};

files::CommitOptions output_options() { return files::CommitOptions{.stream_patience = kOutputPatience}; }

// The service's own streams, each as a path that leads to it: its standard
// input, output and error, and the descriptors it streams bundles to. An
// output naming one of them (/dev/stdout, /proc/self/fd/1, the FIFO the
// editor writes requests into, /dev/tty when a standard stream is the
// controlling terminal) would put bundle bytes into the protocol. Each path
// names the descriptor itself, which the commit reads as what it is open
// on, /proc or not.
struct OwnStreams {
    Paths paths;
    std::vector<std::string> names;  // what messages call each
};

// The service's own streams; one that is the null device is none of them:
// writing into the null device disturbs no stream, and editors often start
// the service with its standard error there.
OwnStreams own_streams(const StreamTargets& streams) {
    OwnStreams own;
    const auto add = [&](int fd, std::string name) {
        if (files::is_null_device(fd)) return;
        own.paths.emplace_back(fmt::format("/proc/self/fd/{}", fd));
        own.names.push_back(std::move(name));
    };
    add(0, "standard input");
    add(1, "standard output");
    add(2, "standard error");
    for (const int fd : streams.inherited) add(fd, fmt::format("binary stream descriptor {}", fd));
    return own;
}

// The refusal of an output that is the service's own stream `name`, in the
// same words on every method.
ServiceError own_stream_output(const std::filesystem::path& output, std::string_view name) {
    return ServiceError::io(fmt::format("output {} is the service's own {}", files::display_path(output), name));
}

// The name of the service's own stream that `output` leads to, by device
// and inode, or nothing. compile/build's output is a folder: one of the
// streams there is refused as compile/pack refuses it, not reported as a
// folder that cannot hold the files.
std::optional<std::string> own_stream_at(const std::filesystem::path& output, const StreamTargets& streams) {
    struct stat at {};
    if (::stat(output.c_str(), &at) != 0 || S_ISDIR(at.st_mode)) return std::nullopt;
    const OwnStreams own = own_streams(streams);
    for (std::size_t i = 0; i < own.paths.size(); ++i) {
        struct stat stream {};
        if (::stat(own.paths[i].c_str(), &stream) == 0 && stream.st_dev == at.st_dev && stream.st_ino == at.st_ino) {
            return own.names[i];
        }
    }
    return std::nullopt;
}

// Commits the outputs, none of which may replace an input or be one of the
// service's own streams, by device and inode.
std::expected<void, ServiceError> commit_outputs(files::OutputSet& outputs, Paths inputs,
                                                 const StreamTargets& streams) {
    const OwnStreams own = own_streams(streams);
    inputs.insert(inputs.end(), own.paths.begin(), own.paths.end());
    auto written = outputs.commit(inputs, output_options());
    if (written) return {};
    const files::WriteError& e = written.error();
    if (e.kind == files::WriteErrorKind::SameAsInput) {
        for (std::size_t i = 0; i < own.paths.size(); ++i) {
            if (e.other == own.paths[i]) return std::unexpected(own_stream_output(e.path, own.names[i]));
        }
    }
    return std::unexpected(write_failure(e));
}

// The bundle written whole or not at all. Folders are not made: a missing
// one is the caller's mistake, not something to paper over.
std::expected<void, ServiceError> write_bundle_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bundle, Paths inputs,
                                                    const StreamTargets& streams) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        struct stat st {};
        int problem = 0;
        if (::stat(parent.c_str(), &st) != 0) {
            problem = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            problem = ENOTDIR;
        }
        if (problem != 0) {
            return std::unexpected(write_failure(files::WriteError::io(path, std::error_code(problem, std::generic_category()))));
        }
    }
    files::OutputSet outputs;
    outputs.add(path, bundle);
    return commit_outputs(outputs, std::move(inputs), streams);
}

// The compile of the request's scenes, with every file it read noted in `read`.
scene::PackResult compile_scenes(const Paths& scenes, const ServiceTarget& target, const files::PathResolver& paths,
                                 files::ReadRecord& read) {
    const files::RecordingReads recording(read);
    scene::PackOptions options{build_options(target)};
    options.build.paths = &paths;
    return scene::compile_scene_files_with_components_deployable_opts(scenes, std::nullopt, target.profile, options);
}

// The files no output of the compile may replace: the scenes, the assets
// they name, and everything the compile read.
Paths compile_inputs(const Paths& scenes, const files::ReadRecord& read, const files::PathResolver& paths) {
    return frontend::compile_inputs(scenes, std::nullopt, std::nullopt, read, paths);
}

Result compile_mode(const json::Value& params, StreamTargets& streams) {
    const auto output = optional_str_param(params, "output");
    auto target = service_target(params);
    if (!target) return std::unexpected(std::move(target.error()));
    auto scenes = scene_paths_param(params);
    if (!scenes) return std::unexpected(std::move(scenes.error()));

    // The request's files, each resolved once for the compile and its inputs.
    const files::PathResolver paths;
    files::ReadRecord read;
    auto packed = compile_scenes(*scenes, *target, paths, read);
    json::Value result = json::Value::object();
    if (!packed) {
        put_delivery(result, BinaryDelivery{});
        result["diagnostics"] = diagnostics::to_value(packed.error());
        result["sceneCount"] = scenes->size();
        return result;
    }
    if (output) {
        if (auto written =
                write_bundle_file(*output, packed->bundle, compile_inputs(*scenes, read, paths), streams);
            !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    put_delivery(result, deliver_binary(packed->bundle, params, streams));
    result["apiJson"] = agent::bundle_api_document(packed->outputs, packed->bundle);
    result["diagnostics"] = diagnostics::to_value(packed->warnings);
    result["sceneCount"] = packed->scene_count;
    return result;
}

// The file name when there is one in UTF-8, else the path as given.
std::string pack_member_name(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (!name.empty() && utf8::is_valid(name)) return name;
    return path.native();
}

Result pack_mode(const json::Value& params, const StreamTargets& streams) {
    const auto output = optional_str_param(params, "output");
    const json::Value* members = json::member(params, "members");
    if (members == nullptr || !members->is_array()) return std::unexpected(ServiceError::missing_field("members"));
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyBundle);

    Paths inputs;
    binary::BundleMemberList list;
    for (const json::Value& element : *members) {
        if (!element.is_string()) return std::unexpected(ServiceError::missing_field("members[]"));
        const std::filesystem::path path(element.get<std::string>());
        auto bytes = files::read_file_bytes(path, binary::kMaxBinaryFileBytes);
        if (!bytes) return std::unexpected(ServiceError::io(files::path_message(path, bytes.error().message)));
        if (auto added = list.add(pack_member_name(path), std::move(*bytes), path.native()); !added) {
            return std::unexpected(ServiceError::binary(std::move(added.error().message)));
        }
        inputs.push_back(path);
    }

    const std::uint32_t qsb_kind = family.enum_value("member_kind", "qsb").value_or(1);
    requirements::BundleRequirements needs;
    for (const binary::BundleMember& member : list.members) {
        if (member.kind == qsb_kind) ++needs.scene_count;
    }
    auto bundle = requirements::build_bundle_with_requirements(list.members, format::version_major(family.version),
                                                               format::version_minor(family.version), needs);
    if (!bundle) return std::unexpected(ServiceError::binary(std::move(bundle.error().message)));
    if (output) {
        if (auto written = write_bundle_file(*output, *bundle, std::move(inputs), streams); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    json::Value result = json::Value::object();
    result["bundleBase64"] = base64_encode(*bundle);
    result["memberCount"] = members->size();
    return result;
}

}  // namespace

std::expected<Paths, ServiceError> scene_paths_param(const json::Value& params) {
    const json::Value* scenes = json::member(params, "scenes");
    if (scenes == nullptr || !scenes->is_array()) return std::unexpected(ServiceError::missing_field("scenes"));
    Paths paths;
    paths.reserve(scenes->size());
    for (const json::Value& element : *scenes) {
        if (!element.is_string()) return std::unexpected(ServiceError::missing_field("scenes[]"));
        paths.emplace_back(element.get<std::string>());
    }
    return paths;
}

std::expected<json::Value, ServiceError> handle_compile_pack(const json::Value& params, StreamTargets& streams) {
    // Any "scenes" member, null included, asks for the compile.
    if (json::member(params, "scenes") != nullptr) return compile_mode(params, streams);
    return pack_mode(params, streams);
}

std::expected<json::Value, ServiceError> handle_compile_build(const json::Value& params, const StreamTargets& streams) {
    auto target = service_target(params);
    if (!target) return std::unexpected(std::move(target.error()));
    auto scenes = scene_paths_param(params);
    if (!scenes) return std::unexpected(std::move(scenes.error()));
    const auto output = optional_str_param(params, "output");

    // The request's files, each resolved once for the compile and its inputs.
    const files::PathResolver paths;
    files::ReadRecord read;
    auto packed = compile_scenes(*scenes, *target, paths, read);
    json::Value result = json::Value::object();
    result["files"] = json::Value::array();
    if (!packed) {
        result["diagnostics"] = diagnostics::to_value(packed.error());
        result["sceneCount"] = scenes->size();
        result["success"] = false;
        return result;
    }
    json::Value document = agent::bundle_api_document(packed->outputs, packed->bundle);
    if (output) {
        // The folder and its missing parents are made by the commit, which
        // removes them again when it fails.
        const std::filesystem::path dir(*output);
        if (const auto own = own_stream_at(dir, streams)) return std::unexpected(own_stream_output(dir, *own));
        const std::filesystem::path bundle_path = dir / "bundle.qenb";
        const std::filesystem::path api_path = dir / "bundle.api.json";
        const std::string api_text = agent::json_document_text(document);
        // Both files or neither: a bundle beside a stale description would
        // mislead the editor.
        files::OutputSet outputs;
        outputs.add(bundle_path, std::span<const std::uint8_t>(packed->bundle));
        outputs.add(api_path, api_text);
        if (auto written = commit_outputs(outputs, compile_inputs(*scenes, read, paths), streams);
            !written) {
            return std::unexpected(std::move(written.error()));
        }
        result["files"].push_back(files::display_path(bundle_path));
        result["files"].push_back(files::display_path(api_path));
    }
    result["apiJson"] = std::move(document);
    result["diagnostics"] = diagnostics::to_value(packed->warnings);
    result["sceneCount"] = packed->scene_count;
    result["success"] = true;
    return result;
}

}  // namespace qenc::daemon
