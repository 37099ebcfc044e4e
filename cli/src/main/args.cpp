// The argument parser's side of the command line. This is the only
// translation unit that includes the parser's header, which is large.
//
// The parser takes care of subcommands, option lookup, required arguments,
// repeats, the one exclusion and help/version requests. Where its behaviour
// differs from qenc's rules, a short pass over the raw arguments runs first:
// a switch never takes a value (the parser would accept "--psram=true"),
// "--name=" with nothing after the "=" is an empty value (the parser would
// take the next argument instead), "++" is refused rather than silently
// ending the subcommand, and an unknown subcommand is named as such.

#include "main/args.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "core/utf8.hpp"
#include "main/arg_table.hpp"
#include "main/build_record.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {

namespace {

constexpr std::string_view kRootAbout =
    "Compile scene documents, images, SVG drawings and fonts into binaries for the device runtime";
constexpr std::string_view kRootFooter = "Run 'qenc <COMMAND> --help' to see the arguments of one subcommand.";
constexpr std::string_view kHelpText = "Print help";
constexpr std::string_view kVersionText = "Print version";

// A path list positional takes every remaining positional value. A fixed
// large count (rather than the parser's "unlimited" setting) keeps each value
// as given: the unlimited form would split a value like "[a,b]" at commas.
constexpr int kManyValues = (1 << 28);

// Thrown from value checks; unlike the parser's validation error it is not
// re-wrapped with the option name, so the message stays as written.
class ValueRejected : public CLI::ParseError {
  public:
    // As a CLI::ParseError it is caught by the general CLI::Error handler in parse_command_line,
    // which ends with status 2 whatever exit code is set here.
    explicit ValueRejected(std::string message)
        : CLI::ParseError("ValueRejected", std::move(message), CLI::ExitCodes::ValidationError) {}
};

// Texts from the command line shown in messages: invalid UTF-8 bytes become
// U+FFFD so that the message itself stays valid text.
std::string printable(std::string_view raw) {
    // The common case: text that is already valid is returned as it came.
    if (utf8::is_valid(raw)) return std::string(raw);
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t start = pos;
        if (const auto c = utf8::next_char(raw, pos)) {
            out.append(raw.substr(start, pos - start));
        } else {
            out.append("\xEF\xBF\xBD");
            // Resuming one byte after the failed start guarantees progress and loses only that
            // byte. The bytes 'a', 0xFF, 'b' become 'a', U+FFFD, 'b'.
            pos = start + 1;
        }
    }
    return out;
}

// ---- help and usage, laid out from the declaration tables ----

struct Row {
    // Holds its own indentation, so that the widths measured in column_width and the padding in
    // append_section count the same characters.
    std::string left;
    // May be empty; append_section then writes no padding after the left cell.
    std::string right;
};

// Joins the help, the default and the choices. The pixel format of diagnose has no help text, so
// its cell is just "[default: rgb565] [possible values: rgb565, rgb888]".
std::string right_column(const ArgSpec& a) {
    std::string out(a.help);
    auto add = [&out](std::string_view part) {
        // A space goes in only between parts, so a row without help text does not start one column
        // too far right.
        if (!out.empty()) out.push_back(' ');
        out.append(part);
    };
    if (a.has_default) add(fmt::format("[default: {}]", a.default_value));
    if (!a.choices.empty()) add(fmt::format("[possible values: {}]", fmt::join(a.choices, ", ")));
    return out;
}

// Both prefixes are six characters wide, which keeps the long names aligned whether or not a row
// has the short -o.
std::string option_left(const ArgSpec& a) {
    return std::string(a.short_o ? "  -o, " : "      ") + display_name(a);
}

// Help texts start in one column; a left cell too wide for it puts its text
// on the next line, in that column.
constexpr std::size_t kMaxLeftWidth = 44;

void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows, std::size_t width) {
    // An empty section leaves out its title too, so a subcommand without positionals shows no
    // "Arguments" heading.
    if (rows.empty()) return;
    out.append("\n").append(title).append(":\n");
    for (const Row& r : rows) {
        out.append(r.left);
        if (!r.right.empty()) {
            // At least two blanks must separate the cells. With a width of 30, a left cell of 28
            // characters is padded by 2, while one of 29 sends its text to the next line.
            if (r.left.size() + 2 > width) out.append("\n").append(width, ' ');
            else out.append(width - r.left.size(), ' ');
            out.append(r.right);
        }
        out.push_back('\n');
    }
}

// Cells above the limit are left out of the maximum so that one long option does not push all help
// texts to the right. "--project-instance-states-per-slot" with its value name takes 75 characters
// including indentation, so it is ignored here and its text wraps.
std::size_t column_width(std::initializer_list<const std::vector<Row>*> sections) {
    std::size_t w = 0;
    for (const auto* rows : sections)
        for (const Row& r : *rows)
            if (r.left.size() <= kMaxLeftWidth) w = std::max(w, r.left.size());
    // The two extra columns are the gap that append_section expects; the result is therefore at
    // most 46.
    return w + 2;
}

// Required options and positionals are collected apart, so the line keeps one order whatever the
// table's: for assets, "qenc assets [OPTIONS] --output <OUTPUT> <MANIFEST>", although the manifest
// is declared first. A null `sub` means the root command.
std::string usage_line(const SubcommandSpec* sub) {
    if (sub == nullptr) return "qenc [OPTIONS] <COMMAND>";
    std::string out = fmt::format("qenc {}", sub->name);
    bool has_options = false;
    std::string required_options;
    std::string positionals;
    for_each_arg(*sub, [&](const ArgSpec& a) {
        if (a.positional) {
            positionals += " " + display_name(a);
        } else {
            has_options = true;
            if (a.required) required_options += " " + display_name(a);
        }
    });
    if (has_options) out += " [OPTIONS]";
    return out + required_options + positionals;
}

// Lists the commands from the table and not from the parser's app, because build_command_for
// registers only the subcommands named on the command line.
std::string root_help() {
    std::vector<Row> commands;
    for (const SubcommandSpec& s : subcommand_specs())
        commands.push_back({fmt::format("  {}", s.name), std::string(s.about)});
    const std::vector<Row> options = {{"  -h, --help", std::string(kHelpText)},
                                      {"  -V, --version", std::string(kVersionText)}};
    // One width for both sections, so that their right columns line up.
    const std::size_t width = column_width({&commands, &options});
    std::string out = fmt::format("{}\n\nUsage: {}\n", kRootAbout, usage_line(nullptr));
    append_section(out, "Commands", commands, width);
    append_section(out, "Options", options, width);
    out.append("\n").append(kRootFooter).append("\n");
    return out;
}

std::string subcommand_help(const SubcommandSpec& sub) {
    std::vector<Row> positionals;
    std::vector<Row> options;
    for_each_arg(sub, [&](const ArgSpec& a) {
        if (a.positional)
            positionals.push_back({"  " + display_name(a), right_column(a)});
        else
            options.push_back({option_left(a), right_column(a)});
    });
    // The tables do not declare --help, since the parser adds it, so its row is appended by hand
    // after the declared options.
    options.push_back({"  -h, --help", std::string(kHelpText)});
    const std::size_t width = column_width({&positionals, &options});
    std::string out = fmt::format("{}\n\nUsage: {}\n", sub.about, usage_line(&sub));
    append_section(out, "Arguments", positionals, width);
    append_section(out, "Options", options, width);
    return out;
}

// Replaces the parser's own layout. The name and mode arguments are ignored because the text
// depends only on which command is asked about.
class HelpFormatter : public CLI::FormatterBase {
  public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        // Only the root has no parent. A child whose name is not in the table falls back to the
        // root help.
        if (app->get_parent() != nullptr)
            if (const SubcommandSpec* sub = find_subcommand(app->get_name())) return subcommand_help(*sub);
        return root_help();
    }
};

std::string usage_error_text(const SubcommandSpec* sub, std::string_view message) {
    return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage_line(sub));
}

// ---- the pass over the raw arguments ----

struct EarlyError {
    // Null selects the root usage line, for errors found before a subcommand is known.
    const SubcommandSpec* sub = nullptr;
    std::string message;
};

// The size test keeps a bare "--" out: it marks the end of options and is handled on its own.
bool is_long(const std::string& t) { return t.size() > 2 && t[0] == '-' && t[1] == '-'; }

// Only the value needs printable. The name has already matched a declared switch, "help" or
// "version" by the time this is called.
std::string switch_value_message(std::string_view name, std::string_view value) {
    return fmt::format("unexpected value '{}' for '--{}': a switch takes no value", printable(value), name);
}

// Checks and normalises `args` (without the program name) in place.
std::optional<EarlyError> check_raw_arguments(std::vector<std::string>& args) {
    // Shared by both loops: the first moves it just past the subcommand word, and the second goes
    // on from there through that subcommand's arguments.
    std::size_t i = 0;
    bool help_requested = false;
    const SubcommandSpec* sub = nullptr;
    for (; i < args.size(); ++i) {
        const std::string& t = args[i];
        if (t == "--") return std::nullopt;
        if (is_long(t)) {
            const auto eq = t.find('=');
            // Cut at the first '=', so "--symbol=a=b" gives the name "symbol" and leaves "a=b" as
            // the value.
            const std::string name = t.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (name == "help" || name == "version") {
                if (eq != std::string::npos) return EarlyError{nullptr, switch_value_message(name, t.substr(eq + 1))};
                help_requested = true;
            }
            // Other long options before the subcommand are passed over here and left for the
            // parser to judge.
            continue;
        }
        // A lone "-" is not treated as an option; it goes on to the subcommand lookup and is
        // reported as unrecognized.
        if (t.size() > 1 && t[0] == '-') {
            help_requested = help_requested || t == "-h" || t == "-V";
            continue;
        }
        sub = find_subcommand(t);
        if (sub == nullptr) {
            // After a help or version request, an unknown word must not turn that request into an
            // error, so the parser decides.
            if (help_requested) return std::nullopt;
            return EarlyError{nullptr, fmt::format("unrecognized subcommand '{}'", printable(t))};
        }
        ++i;
        break;
    }
    // Only options were given. The parser reports the missing subcommand or answers a help or
    // version request.
    if (sub == nullptr) return std::nullopt;

    // Gates the "-o" handling below; in a subcommand without an output option, such a word is left
    // to the parser.
    bool has_short_o = false;
    for_each_arg(*sub, [&](const ArgSpec& a) { has_short_o = has_short_o || a.short_o; });
    // Holds addresses of table rows, so spellings of one option count as the same: "-o a --output
    // b" is refused as a repeat because both lead to the output row.
    std::vector<const ArgSpec*> seen;
    // A repeat is refused here with a plain message (the parser would refuse
    // it too, in its own words).
    auto note = [&](const ArgSpec* spec) -> std::optional<EarlyError> {
        if (std::ranges::find(seen, spec) != seen.end())
            return EarlyError{sub, fmt::format("the argument '{}' cannot be used more than once", display_name(*spec))};
        seen.push_back(spec);
        return std::nullopt;
    };
    auto value_missing = [&](const ArgSpec* spec) {
        return EarlyError{sub, fmt::format("a value is required for '{}' but none was supplied", display_name(*spec))};
    };
    while (i < args.size()) {
        // A copy, not a reference: the insert below can move the vector's elements while `t` is
        // still in use.
        const std::string t = args[i];
        if (t == "--") return std::nullopt;
        // Reached only where an option or positional may stand. A "++" that is the value of an
        // option is stepped over together with that option.
        if (t == "++")
            return EarlyError{sub, "'++' is not accepted here; pass it after '--' to use it as a value"};
        if (is_long(t)) {
            const auto eq = t.find('=');
            const std::string name = t.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const ArgSpec* spec = find_long_option(*sub, name);
            // "help" is tested by name because the tables do not hold it; its `spec` is null, and
            // repeating it is therefore not checked.
            if (name == "help" || (spec != nullptr && spec->kind == ArgKind::Switch)) {
                if (eq != std::string::npos) return EarlyError{sub, switch_value_message(name, t.substr(eq + 1))};
                if (spec != nullptr)
                    if (auto repeat = note(spec)) return repeat;
                ++i;
            } else if (spec == nullptr) {
                ++i;  // the parser reports it
            } else {
                if (auto repeat = note(spec)) return repeat;
                if (eq != std::string::npos) {
                    // "--name=value" as two arguments, so that an empty value stays a value.
                    args[i] = "--" + name;
                    // "--symbol=" becomes "--symbol" followed by an empty word. The list grows by
                    // one, and the step of two below passes over both words.
                    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.substr(eq + 1));
                } else if (i + 1 >= args.size()) {
                    // Only an option that is the very last word can lack a value here.
                    return value_missing(spec);
                }
                i += 2;  // the option and its value, whatever that looks like
            }
            continue;
        }
        if (has_short_o && t.starts_with("-o")) {
            const ArgSpec* output = find_long_option(*sub, "output");
            if (auto repeat = note(output)) return repeat;
            // "-o" alone takes the next word, so it fails at the end of the list; a longer form
            // such as "-oout" carries its value with it.
            if (t.size() == 2 && i + 1 >= args.size()) return value_missing(output);
            // Two words for the separate form, one for the attached form.
            i += t.size() == 2 ? 2 : 1;
            continue;
        }
        // Positional values and other short options need no check here, so they are just passed
        // over.
        ++i;
    }
    return std::nullopt;
}

// ---- declaring arguments ----

CLI::Option* add_argument(CLI::App& command, const ArgSpec& a) {
    CLI::Option* opt = nullptr;
    const std::string help(a.help);
    if (a.kind == ArgKind::Switch) {
        opt = command.add_flag(long_name(a.id), help);
    } else if (a.positional) {
        // Without leading dashes the parser takes the name as a positional. find_option must build
        // the same spelling to get the option back.
        opt = command.add_option(value_name(a.id), help);
        if (a.kind == ArgKind::PathList) opt->expected(kManyValues);
    } else {
        // The parser takes several names for one option as a comma-separated list.
        const std::string names = a.short_o ? "-o," + long_name(a.id) : long_name(a.id);
        opt = command.add_option(names, help);
    }
    opt->type_name(value_name(a.id));
    if (a.required) opt->required();
    // A list keeps every value it was given; for all other kinds a second value is an error, which
    // is why the reader can simply take the first result.
    opt->multi_option_policy(a.kind == ArgKind::PathList ? CLI::MultiOptionPolicy::TakeAll
                                                         : CLI::MultiOptionPolicy::Throw);
    if (a.kind != ArgKind::Switch) {
        // The check runs after this function has returned, so it captures a pointer to the row,
        // which lives in the static tables, and not the parameter itself.
        const ArgSpec* spec = &a;
        opt->check(CLI::Validator(
            [spec](std::string& value) -> std::string {
                // The parser reads an empty string returned from a validator as acceptance.
                // Failure leaves by exception instead, to keep the message in its own words.
                if (auto ok = check_value(*spec, value); !ok) throw ValueRejected(ok.error().message);
                return {};
            },
            "", ""));
    }
    return opt;
}

// Returns nullptr when the command has no such option; ArgReader::option turns that into an error.
const CLI::Option* find_option(const CLI::App& command, const ArgSpec& a) {
    return command.get_option_no_throw(a.positional ? value_name(a.id) : long_name(a.id));
}

// ---- reading a parse result back ----

ArgumentError missing_required(std::string_view id) {
    return {ArgumentErrorKind::MissingRequiredArgument,
            fmt::format("the following required argument was not provided: {}", id)};
}

}  // namespace

// Takes field values out of one command's parse result by id. The first
// failure is kept and every later read is skipped.
class ArgReader {
  public:
    // Keeps a reference to the command and pointers to the rows, so the parse result must outlive
    // the reader.
    ArgReader(const CLI::App& command, const SubcommandSpec& sub) : command_(command) {
        for_each_arg(sub, [this](const ArgSpec& a) { specs_.push_back(&a); });
    }

    // Checked once, after all fields are read. The values read are meaningful only while this is
    // empty.
    std::optional<ArgumentError> error;

  private:
    void fail(ArgumentError e) {
        // Keeping the first error lets required() report a missing value without covering up the
        // parse failure that caused it.
        if (!error) error = std::move(e);
    }

    // The parser's option for a declared id of one of the given kinds. An id
    // the tables do not declare reads as a missing required argument: a
    // guard against the records and the tables drifting apart.
    const CLI::Option* option(std::string_view id, std::initializer_list<ArgKind> kinds) {
        // Cleared first, so that a failed lookup cannot leave the row of an earlier read in place.
        spec_ = nullptr;
        // After a failure each later read ends here and its caller returns an empty or false
        // value.
        if (error) return nullptr;
        for (const ArgSpec* s : specs_)
            if (s->id == id && std::ranges::find(kinds, s->kind) != kinds.end()) spec_ = s;
        const CLI::Option* opt = spec_ != nullptr ? find_option(command_, *spec_) : nullptr;
        // Either the id has no row of an accepted kind or the parser holds no such option; both
        // end in the same error.
        if (opt == nullptr) fail(missing_required(id));
        return opt;
    }

    // The value given, else the declared default (parsed like a given value),
    // else nothing.
    template <class T, class Parse>
    std::optional<T> typed(std::string_view id, std::initializer_list<ArgKind> kinds, Parse parse) {
        const CLI::Option* opt = option(id, kinds);
        if (opt == nullptr) return std::nullopt;
        std::optional<std::string_view> raw;
        // A given value wins over the default, even when it is empty, because the test is on the
        // number of results and not on the text.
        if (!opt->results().empty())
            raw = opt->results().front();
        else if (spec_->has_default)
            raw = spec_->default_value;
        // Neither given nor defaulted: an absent value without an error. Only required() turns
        // this into a failure.
        if (!raw) return std::nullopt;
        // Uses the row that option() has just stored in spec_, for the display name and, where the
        // kind matters, the choice of parser.
        auto value = parse(*spec_, *raw);
        if (!value) {
            fail(std::move(value.error()));
            return std::nullopt;
        }
        return std::move(*value);
    }

    template <class T, class Read>
    T required(std::string_view id, Read read) {
        // std::invoke lets `read` be either a member function, as for path and text, or a lambda
        // taking the reader and the id, as for u16.
        std::optional<T> value = std::invoke(read, *this, id);
        if (!value) {
            fail(missing_required(id));
            // Only a filler so that the surrounding struct can be completed; from_parse_result
            // discards that struct when an error is set.
            return T{};
        }
        return std::move(*value);
    }

  public:
    // Asks only whether the switch occurred. After an earlier failure it returns false, which has
    // no meaning of its own.
    bool flag(std::string_view id) {
        const CLI::Option* opt = option(id, {ArgKind::Switch});
        return opt != nullptr && opt->count() > 0;
    }
    Path path(std::string_view id) { return required<Path>(id, &ArgReader::opt_path); }
    std::optional<Path> opt_path(std::string_view id) {
        return typed<Path>(id, {ArgKind::Path},
                           [](const ArgSpec& a, std::string_view v) { return parse_path_value(display_name(a), v); });
    }
    // No values give an empty vector and no error. A bad value also gives an empty vector,
    // dropping the paths already read, but sets the error.
    std::vector<Path> paths(std::string_view id) {
        std::vector<Path> out;
        const CLI::Option* opt = option(id, {ArgKind::PathList});
        if (opt == nullptr) return out;
        for (const std::string& v : opt->results()) {
            auto p = parse_path_value(display_name(*spec_), v);
            if (!p) {
                fail(std::move(p.error()));
                return {};
            }
            out.push_back(std::move(*p));
        }
        return out;
    }
    // A declared default satisfies this: "format" in schema reads as "json" when the option is
    // absent.
    std::string text(std::string_view id) { return required<std::string>(id, &ArgReader::opt_text); }
    std::optional<std::string> opt_text(std::string_view id) {
        // Choice is accepted beside Text because pixel_format has that kind under diagnose only;
        // the row decides which parser runs, so callers need not know.
        return typed<std::string>(id, {ArgKind::Text, ArgKind::Choice}, [](const ArgSpec& a, std::string_view v) {
            return a.kind == ArgKind::Choice ? parse_choice_value(display_name(a), v, a.choices)
                                             : parse_text_value(display_name(a), v);
        });
    }
    // The optional read is written inline as a lambda, since no field needs an optional 16-bit
    // value.
    std::uint16_t u16(std::string_view id) {
        return required<std::uint16_t>(id, [](ArgReader& r, std::string_view i) {
            return r.typed<std::uint16_t>(i, {ArgKind::U16}, [](const ArgSpec& a, std::string_view v) {
                return parse_u16_value(display_name(a), v);
            });
        });
    }
    std::uint32_t u32(std::string_view id) { return required<std::uint32_t>(id, &ArgReader::opt_u32); }
    std::optional<std::uint32_t> opt_u32(std::string_view id) {
        // Slot limits and plain numbers share a field type but not a range: "--list-max-slots 0"
        // is refused, while "--project-max-lists 0" is accepted. The kind in the row makes that
        // choice.
        return typed<std::uint32_t>(id, {ArgKind::U32, ArgKind::SlotLimit}, [](const ArgSpec& a, std::string_view v) {
            return a.kind == ArgKind::SlotLimit ? parse_slot_limit(display_name(a), v)
                                                : parse_u32_value(display_name(a), v);
        });
    }

  private:
    const CLI::App& command_;
    std::vector<const ArgSpec*> specs_;
    // The row found by the latest option() call. It has to be used before the next read, which
    // replaces it.
    const ArgSpec* spec_ = nullptr;
};

// A braced list is evaluated from left to right, so when several values are bad the error reported
// is the one for the earliest field. The same holds for the other records read below.
TargetOptions TargetOptions::read(ArgReader& r) {
    return TargetOptions{
        .profile = r.opt_path("profile"),
        .platform_soc = r.opt_text("platform_soc"),
        .pixel_format = r.text("pixel_format"),
        .psram = r.flag("psram"),
        .software_jpeg = r.flag("software_jpeg"),
        .hardware_jpeg = r.flag("hardware_jpeg"),
        .vxa = r.flag("vxa"),
        .dma2d = r.flag("dma2d"),
        .image_cache_bytes = r.opt_u32("image_cache_bytes"),
        .disable_jpeg = r.flag("disable_jpeg"),
    };
}

OptimiserArgs OptimiserArgs::read(ArgReader& r) {
    return OptimiserArgs{
        .no_occlusion_cull = r.flag("no_occlusion_cull"),
        .no_background_fill_cull = r.flag("no_background_fill_cull"),
        .no_rect_merge = r.flag("no_rect_merge"),
        .no_static_bake = r.flag("no_static_bake"),
    };
}

// Each of these rows declares a default, so a missing option cannot fail here; only a value out of
// range can.
SlotLimitArgs SlotLimitArgs::read(ArgReader& r) {
    return SlotLimitArgs{
        .list_max_slots = r.u32("list_max_slots"),
        .list_text_slots = r.u32("list_text_slots"),
        .instance_states_per_slot = r.u32("instance_states_per_slot"),
        .max_dynamic_image_targets = r.u32("max_dynamic_image_targets"),
        .max_font_packs = r.u32("max_font_packs"),
    };
}

// All defaults are "0", so a project that states nothing gets zero in each field.
ProjectRequirementArgs ProjectRequirementArgs::read(ArgReader& r) {
    return ProjectRequirementArgs{
        .project_max_scenes = r.u32("project_max_scenes"),
        .project_max_lists = r.u32("project_max_lists"),
        .project_list_max_slots = r.u32("project_list_max_slots"),
        .project_list_text_slots = r.u32("project_list_text_slots"),
        .project_text_slots = r.u32("project_text_slots"),
        .project_dynamic_image_slots = r.u32("project_dynamic_image_slots"),
        .project_component_instances = r.u32("project_component_instances"),
        .project_stack_view_max_depth = r.u32("project_stack_view_max_depth"),
        .project_instance_states_per_slot = r.u32("project_instance_states_per_slot"),
        .project_glyph_run_slots = r.u32("project_glyph_run_slots"),
        .project_max_asset_anims = r.u32("project_max_asset_anims"),
    };
}

namespace {

// Serves both pack and compile, so each id read here must be declared in the runs of both.
MultiSceneArgs read_multi_scene(ArgReader& r) {
    return MultiSceneArgs{
        .scenes = r.paths("scenes"),
        .components_dir = r.opt_path("components_dir"),
        .output = r.opt_path("output"),
        .target = TargetOptions::read(r),
        .gen_dir = r.opt_path("gen_dir"),
        .depfile = r.opt_path("depfile"),
        .api_header = r.opt_path("api_header"),
        .symbol = r.text("symbol"),
        .dynamic_font_symbol = r.opt_text("dynamic_font_symbol"),
        .default_disable_image_cache = r.flag("default_disable_image_cache"),
        .debug = r.flag("debug"),
        .deployable = r.flag("deployable"),
        .optimiser = OptimiserArgs::read(r),
        .slot_limits = SlotLimitArgs::read(r),
        .project_requirements = ProjectRequirementArgs::read(r),
    };
}

// One variant per dispatch index, its fields read by name.
std::variant<Commands::Assets, Commands::Compatibility, Commands::Doctor, Commands::Diagnose, Commands::Bundle,
             Commands::FontLink, Commands::Pack, Commands::Compile, Commands::Build, Commands::SvgInfo,
             Commands::Schema, Commands::Analyze, Commands::Docs, Commands::Inventory, Commands::Cards,
             Commands::Daemon>
read_variant(std::size_t index, ArgReader& r) {
    // The index is a position in kSubcommands. A case that does not match its table row would ask
    // for undeclared ids and fail with a missing-argument error.
    switch (index) {
        case 0:
            return Commands::Assets{
                .manifest = r.path("manifest"),
                .output = r.path("output"),
                .symbol = r.text("symbol"),
                .depfile = r.opt_path("depfile"),
                .target = TargetOptions::read(r),
            };
        case 1:
            return Commands::Compatibility{};
        case 2:
            return Commands::Doctor{.project = r.opt_path("project"), .build = r.opt_path("build")};
        case 3:
            return Commands::Diagnose{
                .scenes = r.paths("scenes"),
                .layout_check = r.flag("layout_check"),
                .round_safe_area = r.flag("round_safe_area"),
                .components_dir = r.opt_path("components_dir"),
                .target = TargetOptions::read(r),
                .format = r.text("format"),
                .output = r.opt_path("output"),
                .slot_limits = SlotLimitArgs::read(r),
            };
        case 4:
            return Commands::Bundle{.members = r.paths("members"), .output = r.path("output")};
        case 5:
            return Commands::FontLink{
                .apps = r.paths("apps"),
                .output_dir = r.path("output_dir"),
                .catalog = r.opt_path("catalog"),
                .materialize = r.opt_path("materialize"),
                .report = r.opt_path("report"),
            };
        case 6:
            // Pack and Compile wrap the same record in separate types, which is how the variant
            // still tells the two commands apart.
            return Commands::Pack{read_multi_scene(r)};
        case 7:
            return Commands::Compile{read_multi_scene(r)};
        case 8:
            return Commands::Build{
                .scene = r.path("scene"),
                .components_dir = r.opt_path("components_dir"),
                .output = r.opt_path("output"),
                .target = TargetOptions::read(r),
                .scene_id = r.u16("scene_id"),
                .debug = r.flag("debug"),
                .deployable = r.flag("deployable"),
                .bundle = r.opt_path("bundle"),
                .optimiser = OptimiserArgs::read(r),
                .slot_limits = SlotLimitArgs::read(r),
                .project_requirements = ProjectRequirementArgs::read(r),
            };
        case 9:
            return Commands::SvgInfo{.source = r.path("source"), .element = r.opt_text("element")};
        case 10:
            return Commands::Schema{
                .format = r.text("format"), .authoring = r.flag("authoring"), .output = r.opt_path("output")};
        case 11:
            return Commands::Analyze{
                .scene = r.path("scene"), .format = r.text("format"), .output = r.opt_path("output")};
        case 12:
            return Commands::Docs{.output = r.opt_path("output"), .check = r.flag("check")};
        case 13:
            return Commands::Inventory{
                .format = r.text("format"), .output = r.opt_path("output"), .check = r.flag("check")};
        case 14:
            return Commands::Cards{
                .widget = r.opt_text("widget"), .format = r.text("format"), .output = r.opt_path("output")};
        // Index 15 lands here, and so would any higher one, so another subcommand needs a case of
        // its own above.
        default:
            return Commands::Daemon{};
    }
}

}  // namespace

// Fields are matched by name because the two records order them differently:
// instance_states_per_slot follows glyph_run_slots here but precedes it in the arguments.
requirements::BundleRequirements ProjectRequirementArgs::to_bundle_requirements() const {
    return requirements::BundleRequirements{
        .scene_count = project_max_scenes,
        .list_count = project_max_lists,
        .list_max_slots = project_list_max_slots,
        .list_text_slots = project_list_text_slots,
        .text_slots = project_text_slots,
        .dynamic_image_slots = project_dynamic_image_slots,
        .component_instances = project_component_instances,
        .stack_view_max_depth = project_stack_view_max_depth,
        .glyph_run_slots = project_glyph_run_slots,
        .instance_states_per_slot = project_instance_states_per_slot,
        .asset_anims = project_max_asset_anims,
    };
}

CLI::App& Commands::add_subcommands(CLI::App& root, std::optional<std::span<const std::string>> only) {
    for (const SubcommandSpec& spec : subcommand_specs()) {
        // With no filter every subcommand is registered. Otherwise a name must appear among the
        // given words, and words that name no subcommand simply match nothing.
        if (only && std::ranges::find(*only, spec.name) == only->end()) continue;
        CLI::App* sub = root.add_subcommand(std::string(spec.name), std::string(spec.about));
        for_each_arg(spec, [sub](const ArgSpec& a) { add_argument(*sub, a); });
        // A second pass, because an exclusion may name an option declared further down: catalog
        // refers to materialize, and get_option throws for an option not yet added.
        for_each_arg(spec, [sub](const ArgSpec& a) {
            if (a.conflicts_with.empty()) return;
            auto* self = sub->get_option(long_name(a.id));
            auto* other = sub->get_option(long_name(a.conflicts_with));
            self->excludes(other);
        });
    }
    return root;
}

std::expected<Commands, ArgumentError> Commands::from_parse_result(const CLI::App& parsed) {
    const auto selected = parsed.get_subcommands();
    if (selected.empty())
        return std::unexpected(ArgumentError{ArgumentErrorKind::MissingSubcommand,
                                             "a subcommand is required but one was not provided"});
    // The root requires exactly one subcommand, so after a successful parse the first is the only
    // one.
    const CLI::App& sub = *selected.front();
    const auto specs = subcommand_specs();
    const auto it = std::ranges::find(specs, std::string_view(sub.get_name()), &SubcommandSpec::name);
    if (it == specs.end())
        return std::unexpected(ArgumentError{ArgumentErrorKind::UnrecognisedSubcommand,
                                             fmt::format("the subcommand '{}' wasn't recognized", sub.get_name())});
    ArgReader r(sub, *it);
    // All fields are read before the error is looked at; a partly filled result is dropped on the
    // next line.
    auto value = read_variant(static_cast<std::size_t>(it - specs.begin()), r);
    if (r.error) return std::unexpected(std::move(*r.error));
    return Commands{std::move(value)};
}

namespace {

std::unique_ptr<CLI::App, void (*)(CLI::App*)> root_command(std::optional<std::span<const std::string>> only) {
    // The deleter is created here, where CLI::App is a complete type, so code that holds the
    // pointer does not need the parser's header to destroy it.
    std::unique_ptr<CLI::App, void (*)(CLI::App*)> app(new CLI::App(std::string(kRootAbout), "qenc"),
                                                        [](CLI::App* a) { delete a; });
    // The formatter and the help flag must be set before the subcommands are added, because the
    // parser copies both from the parent when it creates a child.
    app->formatter(std::make_shared<HelpFormatter>());
    app->set_help_flag("-h,--help", std::string(kHelpText));
    app->set_version_flag("-V,--version", fmt::format("qenc {}", kQencVersion), std::string(kVersionText));
    app->footer(std::string(kRootFooter));
    app->require_subcommand(1);
    Commands::add_subcommands(*app, only);
    return app;
}

}  // namespace

std::unique_ptr<CLI::App, void (*)(CLI::App*)> Args::build_command() { return root_command(std::nullopt); }

// `words` may be the whole argument list: options and values in it are harmless, as only
// subcommand names select anything.
std::unique_ptr<CLI::App, void (*)(CLI::App*)> Args::build_command_for(std::span<const std::string> words) {
    return root_command(words);
}

// Used for failures found while reading values back, after the parser itself has accepted the
// command line.
ParseExit format_clap_error(const ArgumentError& error) {
    // Laid out like the parser's own usage errors, with the root command's usage.
    return ParseExit{2, "", usage_error_text(nullptr, error.message)};
}

std::expected<Commands, ParseExit> parse_command_line(std::span<const std::string> args) {
    // Called with nothing at all: the help, but as a usage error.
    if (args.size() <= 1) return std::unexpected(ParseExit{2, "", root_help()});

    // Drops the program name. The copy is needed because check_raw_arguments rewrites the list,
    // and everything after it must use the rewritten form.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (auto early = check_raw_arguments(rest))
        return std::unexpected(ParseExit{2, "", usage_error_text(early->sub, early->message)});

    // Only the subcommands the arguments name: describing all sixteen with
    // every option costs more than the rest of a short command's start.
    auto app = Args::build_command_for(rest);
    // Help and version requests arrive as exceptions that also derive from CLI::Error, so their
    // handlers must come before the general one.
    try {
        // This overload of parse takes the arguments last first, hence the reverse iterators.
        app->parse(std::vector<std::string>(rest.rbegin(), rest.rend()));
    } catch (const CLI::CallForHelp&) {
        // Asked of the root, help() passes the request on to the selected subcommand, so "qenc
        // build --help" shows the text for build. Status 0, with the text in the second field;
        // errors use status 2 and the third.
        return std::unexpected(ParseExit{0, app->help(), ""});
    } catch (const CLI::CallForAllHelp&) {
        return std::unexpected(ParseExit{0, app->help(), ""});
    } catch (const CLI::CallForVersion& e) {
        // The exception's message is the version text given to set_version_flag, without a line
        // end.
        return std::unexpected(ParseExit{0, std::string(e.what()) + "\n", ""});
    } catch (const CLI::Error& e) {
        // Every other outcome of the parser is a usage error, whatever its own code.
        const SubcommandSpec* sub = nullptr;
        // An error raised before any subcommand was selected keeps `sub` null and shows the root
        // usage.
        if (const auto selected = app->get_subcommands(); !selected.empty())
            sub = find_subcommand(selected.front()->get_name());
        // The parser's message may quote raw argument bytes, so it is made valid text first.
        return std::unexpected(ParseExit{2, "", usage_error_text(sub, printable(e.what()))});
    }
    // The parser checked the form of the line; this turns it into typed values and can still fail,
    // for example on a declared default that does not parse.
    auto commands = Commands::from_parse_result(*app);
    if (!commands) return std::unexpected(format_clap_error(commands.error()));
    return std::move(*commands);
}

}  // namespace qenc::cli
