/*
 * Builds a JSON document of the versions this compiler works with and prints it as one line. The
 * format versions and the runtime ABI are looked up in the built-in format table, the commit is
 * cut out of the build record, and a few values are literals written here. The contract is built
 * first, then turned into text, then written, and an error at one stage is passed up before the
 * next begins.
 */
#include "main/compatibility.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "main/build_record.hpp"
#include "main/output.hpp"
#include "main/utilities.hpp"

namespace qenc::cli {

namespace {

// Must match the key that the build record is written with. If the two differ, build_commit finds
// nothing and the contract carries an empty commit instead of an error.
constexpr std::string_view kCommitKey = "QENC_BUILD_COMMIT=";
constexpr std::size_t kCommitDigits = 40;

nlohmann::json version_json(std::uint32_t packed) {
    return abi_version_json(format::version_major(packed), format::version_minor(packed));
}

// Fetches one half of the ABI version and narrows it to 16 bits. A table value such as 65536 does
// not fit and is reported as an error, where a plain cast would turn it into 0.
std::expected<std::uint16_t, DriverError> abi_half(const format::EnumValues& values, std::string_view name) {
    const auto it = values.find(name);
    if (it == values.end())
        return std::unexpected(error_from_message(fmt::format("QMD runtime ABI {} is missing", name)));
    auto narrowed = num::checked_narrow<std::uint16_t>(it->second, fmt::format("QMD runtime ABI {}", name));
    if (!narrowed) return std::unexpected(error_from_message(narrowed.error().message()));
    return *narrowed;
}

}  // namespace

// In the record the key starts at offset 19, after the version line, so the digits run from offset
// 37 to 76 and the line feed at 77 is left out. The view points into the record, which lives as
// long as the program.
std::string_view build_commit() noexcept {
    const std::string_view record = build_record();
    const auto at = record.find(kCommitKey);
    if (at == std::string_view::npos) return {};
    return record.substr(at + kCommitKey.size(), kCommitDigits);
}

std::expected<nlohmann::json, DriverError> compatibility_contract() {
    // The family references below are taken from this object, so it has to stay in place until the
    // contract is finished.
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& bundle = spec.family(format::kFamilyBundle);
    const format::FormatFamily& qmd = spec.family(format::kFamilyQmd);

    // Every lookup runs before the document is built, so a failure yields
    // only the error.
    const std::uint32_t* deployable = bundle.variant_version("deployable");
    if (deployable == nullptr) return std::unexpected(error_from_message("QENB deployable version is missing"));

    // This is a value from an enumeration inside the requirements family and is separate from that
    // family's own format version, which appears below as "qsr".
    auto requirements_version =
        spec.family(format::kFamilyRequirements).enum_value("requirements_version", "extended_capacity");
    if (!requirements_version) return std::unexpected(error_from_message(requirements_version.error().message));

    const auto abi = qmd.enums.find("runtime_abi");
    if (abi == qmd.enums.end()) return std::unexpected(error_from_message("QMD runtime ABI is missing"));
    auto abi_major = abi_half(abi->second, "major");
    if (!abi_major) return std::unexpected(std::move(abi_major.error()));
    auto abi_minor = abi_half(abi->second, "minor");
    if (!abi_minor) return std::unexpected(std::move(abi_minor.error()));

    // From here on nothing returns an error, so the document is either complete or not made at
    // all.
    nlohmann::json contract = nlohmann::json::object();
    contract["schema_version"] = 1u;
    contract["qenc_version"] = std::string(kQencVersion);
    contract["build_commit"] = std::string(build_commit());

    nlohmann::json features = nlohmann::json::object();
    features["image_policy_modes"] = nlohmann::json::array({"auto", "speed", "size"});
    features["jpeg_disable_constraint"] = true;
    contract["compiler_features"] = std::move(features);

    nlohmann::json formats = nlohmann::json::object();
    formats["qsb"] = version_json(spec.family(format::kFamilyQsb).version);
    formats["qrb"] = version_json(spec.family(format::kFamilyQrb).version);
    formats["qfb"] = version_json(spec.family(format::kFamilyQfb).version);
    formats["qenb"] = version_json(bundle.version);
    // The deployable bundle has a version of its own beside the plain one, so a reader has to
    // compare against the entry for the variant it was given.
    formats["qenb_deployable"] = version_json(*deployable);
    formats["qsr"] = version_json(spec.family(format::kFamilyRequirements).version);
    formats["qmd"] = version_json(qmd.version);
    contract["formats"] = std::move(formats);

    contract["requirements_version"] = *requirements_version;

    // These two numbers are not looked up in the format table. A change to the configuration ABI
    // or schema has to be repeated here by hand.
    nlohmann::json config = nlohmann::json::object();
    config["abi_version"] = 3u;
    config["schema_version"] = 2u;
    contract["config"] = std::move(config);

    contract["qmd_runtime_abi"] = abi_version_json(*abi_major, *abi_minor);
    return contract;
}

std::expected<std::string, DriverError> compatibility_text() {
    auto contract = compatibility_contract();
    if (!contract) return std::unexpected(std::move(contract.error()));
    std::string text = json::to_compact(*contract);
    text.push_back('\n');
    return text;
}

std::expected<void, DriverError> run_compatibility(const Commands::Compatibility&) {
    auto text = compatibility_text();
    if (!text) return std::unexpected(std::move(text.error()));
    return write_output(std::nullopt, *text);
}

}  // namespace qenc::cli
