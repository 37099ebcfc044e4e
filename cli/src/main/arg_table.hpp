#pragma once
// The declarations of qenc's command line as data: the sixteen subcommands in
// dispatch order, each with its arguments in help order, and the shared
// option groups they embed. The argument parser is configured from these tables, the
// help is laid out from them and parse results are read back by their ids,
// so a name, default or help text lives in exactly one place.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qenc::cli {

enum class ArgKind {
    Switch,      // no value; true when given
    Path,        // one non-empty value
    Text,        // one valid UTF-8 value, may be empty
    U32,         // decimal 0..4294967295
    U16,         // decimal 0..65535
    Choice,      // one of the listed texts
    PathList,    // positional only: any number of non-empty values
    SlotLimit,   // decimal 1..65535 (the slot-capacity options)
};

struct ArgSpec {
    // Field name; options are called "--" + id with '_' as '-', and every
    // argument's value name is the id in upper case.
    std::string_view id;
    ArgKind kind = ArgKind::Switch;
    bool positional = false;
    bool required = false;
    bool short_o = false;  // -o, the only short name, on every --output
    bool has_default = false;
    std::string_view default_value;
    std::string_view help;  // empty: no help text
    std::span<const std::string_view> choices;
    std::string_view conflicts_with;  // id of the one excluded option, if any
};

// One subcommand: its arguments in help order, as runs of rows. A run is the
// subcommand's own rows or (part of) the rows of a shared option group, so a
// group is declared once and embedded where each subcommand lists it.
struct SubcommandSpec {
    std::string_view name;
    std::string_view about;
    std::span<const std::span<const ArgSpec>> runs;
};

// The sixteen subcommands; the position is the dispatch index.
std::span<const SubcommandSpec> subcommand_specs() noexcept;

inline constexpr std::size_t kSubcommandCount = 16;

// "--platform-soc" for platform_soc.
std::string long_name(std::string_view id);
// "PLATFORM_SOC" for platform_soc.
std::string value_name(std::string_view id);
// How help and messages show an argument: "--output <OUTPUT>", "--psram",
// "<SCENE>", "[SCENES]...".
std::string display_name(const ArgSpec& spec);

// Every argument of a subcommand in declaration order.
template <class F>
void for_each_arg(const SubcommandSpec& sub, F&& f) {
    for (const std::span<const ArgSpec> run : sub.runs)
        for (const ArgSpec& a : run) f(a);
}

const SubcommandSpec* find_subcommand(std::string_view name) noexcept;
// The argument of `sub` (own or shared) with this id, or nullptr.
const ArgSpec* find_arg(const SubcommandSpec& sub, std::string_view id) noexcept;
// The option of `sub` called "--" + `long_option`, or nullptr.
const ArgSpec* find_long_option(const SubcommandSpec& sub, std::string_view long_option);

}  // namespace qenc::cli
