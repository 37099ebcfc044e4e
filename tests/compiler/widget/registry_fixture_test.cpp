// Second check of the registry's code tables: an independently transcribed
// JSON fixture of every kind, group and field is compared with the registry
// as built, so a typo in either one shows up as a named mismatch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "unicode/text.hpp"
#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

// Holds a default in a form both sides can be brought to. Only the member chosen by tag has
// meaning; the others keep their initial values. The string is owned, because the parsed document
// is gone once load_fixture returns.
struct ExpectedDefault {
    FieldDefault::Tag tag = FieldDefault::Tag::None;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string string;
};

// The kind stays as text and is compared with the name that field_kind_name gives. An empty
// optional stands for a null in the fixture, so a field without choices differs from one with an
// empty list of choices.
struct ExpectedField {
    std::string name;
    std::string kind;
    std::optional<std::int64_t> int_min;
    std::optional<std::int64_t> int_max;
    std::optional<double> float_min;
    std::optional<double> float_max;
    ExpectedDefault default_value;
    std::optional<std::vector<std::string>> choices;
    bool required = false;
    bool dynamic = false;
    std::string doc;
};

// Groups are held by name and looked up in Fixture::groups, while the kind's own fields are stored
// in place.
struct ExpectedKind {
    std::string name;
    std::string description;
    std::vector<std::string> groups;
    bool composite = false;
    bool events = false;
    std::vector<ExpectedField> own_fields;
};

// The kinds keep the order of the file, which the name comparison depends on. Groups are only
// looked up by name, so the sorted order of the map does not matter.
struct Fixture {
    std::map<std::string, std::vector<ExpectedField>> groups;
    std::vector<ExpectedKind> kinds;
};

// ---- fixture reading ----------------------------------------------------------

// Collects structural problems of the fixture itself; an unreadable fixture
// must fail loudly rather than compare nothing.
struct Reader {
    // Belongs to the caller and is shared with load_fixture, so all problems end up in one list.
    // It must outlive the Reader.
    std::vector<std::string>& problems;

    // A key that is present with a null value gives a valid pointer to that null, not nullptr;
    // callers for which null is legal test for it themselves. The pointer leads into the parsed
    // document and must not outlive it.
    const json::Value* member(const json::Value& object, std::string_view key, const std::string& where) {
        if (!object.is_object() || !object.contains(key)) {
            problems.push_back(fmt::format("fixture: {}: missing key {}", where, key));
            return nullptr;
        }
        return &object.at(std::string(key));
    }

    // Returns an empty string on failure so that reading can go on and gather further problems.
    // When member returns nullptr it has already reported, so no second message is added.
    std::string text(const json::Value& object, std::string_view key, const std::string& where) {
        const json::Value* v = member(object, key, where);
        if (v == nullptr) return {};
        if (!v->is_string()) {
            problems.push_back(fmt::format("fixture: {}: {} is not a string", where, key));
            return {};
        }
        return v->get<std::string>();
    }

    bool flag(const json::Value& object, std::string_view key, const std::string& where) {
        const json::Value* v = member(object, key, where);
        if (v == nullptr) return false;
        if (!v->is_boolean()) {
            problems.push_back(fmt::format("fixture: {}: {} is not a boolean", where, key));
            return false;
        }
        return v->get<bool>();
    }

    // Null means that no limit is set and is accepted silently, while a missing key is a problem.
    // A fixture therefore has to spell out every limit, even the unused ones.
    std::optional<std::int64_t> opt_int(const json::Value& object, std::string_view key, const std::string& where) {
        const json::Value* v = member(object, key, where);
        if (v == nullptr || v->is_null()) return std::nullopt;
        auto i = json::as_i64(*v);
        if (!i) problems.push_back(fmt::format("fixture: {}: {} is not a 64-bit integer", where, key));
        return i;
    }

    std::optional<double> opt_float(const json::Value& object, std::string_view key, const std::string& where) {
        const json::Value* v = member(object, key, where);
        if (v == nullptr || v->is_null()) return std::nullopt;
        // An integer literal is refused here: a limit of one has to be written 1.0, since 1 is
        // parsed as an integer.
        if (!v->is_number_float()) {
            problems.push_back(fmt::format("fixture: {}: {} is not a float", where, key));
            return std::nullopt;
        }
        return v->get<double>();
    }

    // A default is either null, which leaves the tag at None, or an object whose single key names
    // the type, as in {"int": 255}. Anything else is reported and also returned as None.
    ExpectedDefault default_of(const json::Value& field, const std::string& where) {
        ExpectedDefault d;
        const json::Value* v = member(field, "default", where);
        if (v == nullptr || v->is_null()) return d;
        if (!v->is_object() || v->size() != 1) {
            problems.push_back(fmt::format("fixture: {}: default is not a one-key object", where));
            return d;
        }
        const auto entry = v->begin();
        const std::string& tag = entry.key();
        const json::Value& value = entry.value();
        // The key and the type of the value must agree in each branch. {"float": 1} fails the
        // float test because 1 is an integer, matches no other branch and is reported as
        // unreadable.
        if (tag == "bool" && value.is_boolean()) {
            d.tag = FieldDefault::Tag::Boolean;
            d.boolean = value.get<bool>();
        } else if (tag == "int" && json::as_i64(value)) {
            d.tag = FieldDefault::Tag::Integer;
            d.integer = *json::as_i64(value);
        } else if (tag == "float" && value.is_number_float()) {
            d.tag = FieldDefault::Tag::Float;
            d.number = value.get<double>();
        } else if (tag == "string" && value.is_string()) {
            d.tag = FieldDefault::Tag::String;
            d.string = value.get<std::string>();
        } else {
            problems.push_back(fmt::format("fixture: {}: unreadable default", where));
        }
        return d;
    }

    // The name is read first because it becomes part of the location used in every later message.
    // Reading goes on after a problem, so one run can list several bad attributes of the same
    // field.
    ExpectedField field(const json::Value& v, const std::string& where) {
        ExpectedField f;
        f.name = text(v, "name", where);
        const std::string at = fmt::format("{} field `{}`", where, f.name);
        f.kind = text(v, "kind", at);
        f.int_min = opt_int(v, "int_min", at);
        f.int_max = opt_int(v, "int_max", at);
        f.float_min = opt_float(v, "float_min", at);
        f.float_max = opt_float(v, "float_max", at);
        f.default_value = default_of(v, at);
        // The key must be present; null leaves choices empty, whereas an empty list sets it to a
        // list with no words.
        if (const json::Value* c = member(v, "choices", at); c != nullptr && !c->is_null()) {
            std::vector<std::string> words;
            for (const auto& w : *c) {
                if (w.is_string()) {
                    words.push_back(w.get<std::string>());
                } else {
                    problems.push_back(fmt::format("fixture: {}: a choice is not a string", at));
                }
            }
            f.choices = std::move(words);
        }
        f.required = flag(v, "required", at);
        f.dynamic = flag(v, "dynamic", at);
        f.doc = text(v, "doc", at);
        return f;
    }

    // Serves both the groups and the own fields of a kind. The order of the list is kept, since
    // compare_fields checks it.
    std::vector<ExpectedField> fields(const json::Value& list, const std::string& where) {
        std::vector<ExpectedField> out;
        if (!list.is_array()) {
            problems.push_back(fmt::format("fixture: {}: field list is not an array", where));
            return out;
        }
        for (const auto& v : list) out.push_back(field(v, where));
        return out;
    }
};

// Returns whatever could be read, which is an empty Fixture if the file cannot be opened or
// parsed. The result may be used only when problems has stayed empty; SetUp enforces that.
Fixture load_fixture(std::vector<std::string>& problems) {
    Fixture fx;
    // The macro must expand to a string literal, because the path is formed by joining two
    // adjacent literals.
    const std::string path = QENC_TEST_FIXTURES "/widget_registry.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.push_back(fmt::format("fixture: cannot open {}", path));
        return fx;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto doc = json::parse(buffer.str());
    if (!doc) {
        problems.push_back(fmt::format("fixture: {}: {}", path, doc.error().message()));
        return fx;
    }
    Reader r{problems};
    // Groups are read before kinds, since each kind's group names are checked against fx.groups
    // below. In the other order every name would be reported as unknown.
    if (const json::Value* groups = r.member(*doc, "groups", "top level"); groups != nullptr) {
        for (const auto& [name, list] : groups->items()) {
            fx.groups[name] = r.fields(list, fmt::format("group {}", name));
        }
    }
    // A kinds value that is not an array adds no problem here. It leaves the list empty, and the
    // kind count in SetUp then fails.
    if (const json::Value* kinds = r.member(*doc, "kinds", "top level"); kinds != nullptr && kinds->is_array()) {
        for (const auto& k : *kinds) {
            ExpectedKind kind;
            kind.name = r.text(k, "name", "kind");
            const std::string at = fmt::format("kind `{}`", kind.name);
            kind.description = r.text(k, "description", at);
            if (const json::Value* g = r.member(k, "groups", at); g != nullptr) {
                for (const auto& name : *g) {
                    const std::string group = name.is_string() ? name.get<std::string>() : std::string();
                    // GroupsMatchFieldByField looks these names up with at(), which throws for a
                    // missing key. Reporting an unknown name here makes SetUp stop before that can
                    // happen.
                    if (!fx.groups.contains(group)) {
                        problems.push_back(fmt::format("fixture: {}: unknown group {}", at, group));
                    }
                    kind.groups.push_back(group);
                }
            }
            kind.composite = r.flag(k, "composite", at);
            kind.events = r.flag(k, "events", at);
            if (const json::Value* own = r.member(k, "own_fields", at); own != nullptr) {
                kind.own_fields = r.fields(*own, at);
            }
            fx.kinds.push_back(std::move(kind));
        }
    }
    return fx;
}

// ---- comparison ---------------------------------------------------------------------

std::string show(const std::optional<std::int64_t>& v) { return v ? fmt::format("{}", *v) : "none"; }
// fmt prints the shortest text that reads back as the same double, so two limits that differ only
// in the last bit still look different in a message.
std::string show(const std::optional<double>& v) { return v ? fmt::format("{}", *v) : "none"; }

// The type word is part of the text, so an int and a float default of equal value can be told
// apart when a mismatch is printed.
std::string show(const ExpectedDefault& d) {
    switch (d.tag) {
        case FieldDefault::Tag::None: return "none";
        case FieldDefault::Tag::Boolean: return d.boolean ? "bool true" : "bool false";
        case FieldDefault::Tag::Integer: return fmt::format("int {}", d.integer);
        case FieldDefault::Tag::Float: return fmt::format("float {}", d.number);
        case FieldDefault::Tag::String: return fmt::format("string {}", text::quoted(d.string));
    }
    // Reached only with a tag outside the listed enumerators, whose raw number is then shown.
    return "tag " + std::to_string(static_cast<int>(d.tag));
}

// Brings a registry default into the fixture's form, so that same and show need to handle just one
// type. Only the member named by the tag is copied.
ExpectedDefault expected_of(const FieldDefault& d) {
    ExpectedDefault e;
    e.tag = d.tag;
    switch (d.tag) {
        case FieldDefault::Tag::Boolean: e.boolean = d.boolean; break;
        case FieldDefault::Tag::Integer: e.integer = d.integer; break;
        case FieldDefault::Tag::Float: e.number = d.number; break;
        case FieldDefault::Tag::String: e.string = std::string(d.string); break;
        case FieldDefault::Tag::None: break;
    }
    return e;
}

// The tags are compared first, so an integer 1 never equals a float 1.0. After that only the
// tagged member counts, and differences in the others are ignored.
bool same(const ExpectedDefault& a, const ExpectedDefault& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case FieldDefault::Tag::None: return true;
        case FieldDefault::Tag::Boolean: return a.boolean == b.boolean;
        case FieldDefault::Tag::Integer: return a.integer == b.integer;
        // Exact: the declared literals must be the same doubles.
        case FieldDefault::Tag::Float: return a.number == b.number;
        case FieldDefault::Tag::String: return a.string == b.string;
    }
    // A tag outside the enumerators is equal to nothing, not even itself, so it surfaces as a
    // mismatch.
    return false;
}

std::string show(const std::optional<std::vector<std::string>>& c) {
    return c ? text::quoted_list(*c) : "none";
}

// Copies the registry's words into owned strings, so that the result has the same type as
// ExpectedField::choices and can be compared with it directly. An absent list stays absent and
// does not become an empty one.
std::optional<std::vector<std::string>> choices_of(const FieldSpec& f) {
    if (!f.choices) return std::nullopt;
    std::vector<std::string> out;
    for (std::string_view w : *f.choices) out.emplace_back(w);
    return out;
}

// Checks every attribute and adds one message for each that differs, without stopping at the
// first. An attribute added to the specification needs a member in ExpectedField, a read in
// Reader::field and a line here, or it goes unchecked.
void compare_field(const std::string& where, const ExpectedField& want, const FieldSpec& got,
                   std::vector<std::string>& problems) {
    auto report = [&](std::string_view attribute, const std::string& expected, const std::string& actual) {
        problems.push_back(fmt::format("{} field `{}` {}: expected {}, got {}", where, want.name, attribute,
                                       expected, actual));
    };
    const std::string kind(field_kind_name(got.kind));
    if (kind != want.kind) report("kind", want.kind, kind);
    // Two optionals are equal when both are empty or both hold equal values, so a limit set on one
    // side only is a mismatch. For the float limits below, the values must be exactly equal.
    if (got.int_min != want.int_min) report("int_min", show(want.int_min), show(got.int_min));
    if (got.int_max != want.int_max) report("int_max", show(want.int_max), show(got.int_max));
    if (got.float_min != want.float_min) report("float_min", show(want.float_min), show(got.float_min));
    if (got.float_max != want.float_max) report("float_max", show(want.float_max), show(got.float_max));
    const ExpectedDefault got_default = expected_of(got.default_value);
    if (!same(got_default, want.default_value)) report("default", show(want.default_value), show(got_default));
    const auto got_choices = choices_of(got);
    if (got_choices != want.choices) report("choices", show(want.choices), show(got_choices));
    if (got.required != want.required) report("required", fmt::format("{}", want.required), fmt::format("{}", got.required));
    if (got.dynamic != want.dynamic) report("dynamic", fmt::format("{}", want.dynamic), fmt::format("{}", got.dynamic));
    if (got.doc != want.doc) report("doc", text::quoted(want.doc), text::quoted(got.doc));
}

// Compares a declared field list: first the names in order (one message for
// the whole list, so a missing field does not cascade), then every expected
// field against the actual field of the same name.
template <typename Range>
void compare_fields(const std::string& where, const std::vector<ExpectedField>& want, const Range& got,
                    std::vector<std::string>& problems) {
    std::vector<std::string> want_names;
    std::vector<std::string> got_names;
    for (const ExpectedField& f : want) want_names.push_back(f.name);
    for (const FieldSpec& f : got) got_names.emplace_back(f.name);
    // This is the only check that notices an extra or reordered field, because the loop below
    // starts from the expected fields and finds them by name.
    if (want_names != got_names) {
        problems.push_back(fmt::format("{} field names: expected {}, got {}", where, text::quoted_list(want_names),
                                       text::quoted_list(got_names)));
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Same position when the name lists agree there, else the first of that name.
        const FieldSpec* match = nullptr;
        // With expected names a, b, c and actual names a, c, the first pair matches by position, b
        // is found nowhere and is skipped, and c is past the end but is found by the search. The
        // result is one message about the names, and a and c are still compared. Trying the
        // position first also pairs up repeated names correctly when the lists agree.
        if (i < got_names.size() && got_names[i] == want[i].name) {
            // Takes the address of the element inside got, so the range needs random access
            // iterators and must stay alive during the comparison.
            match = &*(std::begin(got) + static_cast<std::ptrdiff_t>(i));
        } else {
            for (const FieldSpec& f : got) {
                if (f.name == want[i].name) {
                    match = &f;
                    break;
                }
            }
        }
        // A field without a match needs no message of its own, as the names message already shows
        // it.
        if (match != nullptr) compare_field(where, want[i], *match, problems);
    }
}

// Returns a pointer to the registry's own entry, or nullptr if the name is unknown. If a name
// occurred twice, the first entry would be used; the kinds test would show the repetition in its
// list of names.
const WidgetSpec* find_kind(std::string_view name) {
    for (const WidgetSpec& spec : registry()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// GoogleTest builds a new object for each test, so the fixture file is read again every time and
// no test can affect the data of another.
class RegistryFixtureTest : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> problems;
        fixture_ = load_fixture(problems);
        // All problems are printed before the assertion below ends the setup, so one run shows the
        // full list.
        for (const std::string& p : problems) ADD_FAILURE() << p;
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // fully read fixture.
        ASSERT_TRUE(problems.empty());
        // Catches a fixture that is well formed but cut short. The number has to change together
        // with the fixture when a kind is added or removed.
        ASSERT_EQ(fixture_.kinds.size(), 34u) << "fixture kind count";
    }

    // ADD_FAILURE does not end the test, so each mismatch appears as a failure of its own. With an
    // empty list the test passes.
    static void report(const std::vector<std::string>& problems) {
        for (const std::string& p : problems) ADD_FAILURE() << p;
    }

    Fixture fixture_;
};

TEST_F(RegistryFixtureTest, KindsDescriptionsAndFlagsInOrder) {
    std::vector<std::string> problems;
    const auto& reg = registry();
    std::vector<std::string> want_names;
    std::vector<std::string> got_names;
    for (const ExpectedKind& k : fixture_.kinds) want_names.push_back(k.name);
    for (const WidgetSpec& s : reg) got_names.emplace_back(s.name);
    // Compares order as well as content, and is the one place where a kind that exists only in the
    // registry is noticed.
    if (want_names != got_names) {
        problems.push_back(fmt::format("registry kind names: expected {}, got {}", text::quoted_list(want_names),
                                       text::quoted_list(got_names)));
    }
    for (const ExpectedKind& want : fixture_.kinds) {
        // The lookup is by name, not by position, so a kind that has moved gives only the message
        // above and its attributes are still compared with the right entry.
        const WidgetSpec* got = find_kind(want.name);
        if (got == nullptr) {
            problems.push_back(fmt::format("kind `{}`: missing from the registry", want.name));
            continue;
        }
        if (got->description != want.description) {
            problems.push_back(fmt::format("kind `{}` description: expected {}, got {}", want.name,
                                           text::quoted(want.description), text::quoted(got->description)));
        }
        if (got->composite != want.composite) {
            problems.push_back(fmt::format("kind `{}` composite: expected {}, got {}", want.name, want.composite,
                                           got->composite));
        }
        if (got->events != want.events) {
            problems.push_back(
                fmt::format("kind `{}` events: expected {}, got {}", want.name, want.events, got->events));
        }
    }
    report(problems);
}

TEST_F(RegistryFixtureTest, GroupsMatchFieldByField) {
    std::vector<std::string> problems;
    // Groups are shared by reference: one address per group name, distinct
    // addresses for distinct names. Each shared list is compared once, at
    // its first use, so one typo in it gives one message.
    std::map<std::string, const FieldSpec*> address_of;
    // The reverse of address_of. The first map finds one name with two addresses, this one finds
    // two names with one address.
    std::map<const FieldSpec*, std::string> name_at;
    for (const ExpectedKind& want : fixture_.kinds) {
        const WidgetSpec* got = find_kind(want.name);
        if (got == nullptr) continue;  // reported by the kinds test
        if (got->groups.size() != want.groups.size()) {
            problems.push_back(fmt::format("kind `{}` group count: expected {} ({}), got {}", want.name,
                                           want.groups.size(), text::quoted_list(want.groups),
                                           got->groups.size()));
        }
        // After a count mismatch, the positions that both sides have are still compared.
        const std::size_t n = std::min(got->groups.size(), want.groups.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& group = want.groups[i];
            const FieldGroup& span = got->groups[i];
            const std::string where = fmt::format("kind `{}` group #{} ({})", want.name, i + 1, group);
            const FieldSpec* data = span.data();
            // try_emplace inserts only if the key is new, so by_name->second stays the address
            // seen at the first use. If the first kind using a group has it at address A, a later
            // kind with A passes, and one with B is reported.
            const auto [by_name, first_use] = address_of.try_emplace(group, data);
            if (!first_use && by_name->second != data) {
                problems.push_back(fmt::format("{}: not the same static list as in earlier kinds", where));
            }
            const auto [by_address, new_address] = name_at.try_emplace(data, group);
            if (!new_address && by_address->second != group) {
                problems.push_back(fmt::format("{}: same list as group {}", where, by_address->second));
            }
            // The second condition covers a separate list under a known name. Its contents were
            // not compared at the first use, so they are compared now, each time such a list turns
            // up.
            if (first_use || by_name->second != data) {
                // The lookup cannot throw here, because load_fixture reports unknown group names
                // and SetUp then stops the test.
                compare_fields(where, fixture_.groups.at(group), span, problems);
            }
        }
    }
    report(problems);
}

TEST_F(RegistryFixtureTest, OwnFieldsMatchFieldByField) {
    std::vector<std::string> problems;
    for (const ExpectedKind& want : fixture_.kinds) {
        const WidgetSpec* got = find_kind(want.name);
        if (got == nullptr) continue;
        // Covers only the fields a kind declares itself. Those it gets through groups are compared
        // in the test above.
        compare_fields(fmt::format("kind `{}` own", want.name), want.own_fields, got->fields, problems);
    }
    report(problems);
}

// The flattened view keeps the first declaration of each name: the fixture's
// lists flattened the same way give the names in order, and each entry must
// be that first declaration itself (wheel's snap_to_item is its WHEEL field,
// default true). Field contents are checked by the tests above.
TEST_F(RegistryFixtureTest, AllFieldsKeepFirstDeclarationOfEachName) {
    std::vector<std::string> problems;
    for (const ExpectedKind& want : fixture_.kinds) {
        const WidgetSpec* got = find_kind(want.name);
        if (got == nullptr) continue;
        std::vector<std::string> want_names;
        std::set<std::string> seen;
        // insert(...).second is true only for a name not seen before, so repeats are dropped and
        // the first position is kept. Groups [x, y] and [y, z] with own fields [x, w] give x, y,
        // z, w. The groups must be taken before the own fields for this order to hold.
        auto take = [&](const std::vector<ExpectedField>& list) {
            for (const ExpectedField& f : list) {
                if (seen.insert(f.name).second) want_names.push_back(f.name);
            }
        };
        for (const std::string& g : want.groups) {
            if (auto it = fixture_.groups.find(g); it != fixture_.groups.end()) take(it->second);
        }
        take(want.own_fields);

        // Built from the registry in the same order, groups and then own fields, with try_emplace
        // keeping the first address for each name. The keys are views of the registry's names and
        // are not copied.
        std::map<std::string_view, const FieldSpec*> first;
        for (const FieldGroup& group : got->groups) {
            for (const FieldSpec& f : group) first.try_emplace(f.name, &f);
        }
        for (const FieldSpec& f : got->fields) first.try_emplace(f.name, &f);

        std::vector<std::string> got_names;
        for (const FieldSpec* f : got->all_fields()) {
            got_names.emplace_back(f->name);
            // Compares addresses, not contents: a later declaration of the same name, or an equal
            // copy, is reported too. at() throws for a name found in none of the lists, and
            // GoogleTest turns that into a failure of this test.
            if (first.at(f->name) != f) {
                problems.push_back(fmt::format("kind `{}` all_fields field `{}`: not its first declaration",
                                               want.name, f->name));
            }
        }
        // The address check cannot notice a field that all_fields leaves out, repeats or puts in
        // another place; this comparison does.
        if (got_names != want_names) {
            problems.push_back(fmt::format("kind `{}` all_fields names: expected {}, got {}", want.name,
                                           text::quoted_list(want_names), text::quoted_list(got_names)));
        }
    }
    report(problems);
}

}  // namespace
}  // namespace qenc::widget
