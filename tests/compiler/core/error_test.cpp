// The conversion of lower-layer errors into a module error, with stand-ins
// for the format and binary errors (core knows neither).

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/error_table.hpp"

namespace qenc {
namespace {

// Checks how errors from lower layers become a module's own error, and how a table of rows
// supplies messages and names. The first half turns a plain failure and a typed error into one
// TestError, which records the source beside the kind and message. The second half builds
// TableError values through a compile-time table, then chains with calls to fill the fields the
// message alone does not carry.
struct LookupFailure {
    std::string message;
};

enum class LowerKind { Range };
struct LowerError : ModuleError<LowerKind> {
    using ModuleError::ModuleError;
};

enum class TestKind { Format, Binary, Other };
struct TestError : ModuleError<TestKind>, FromLowerLayers<TestError> {
    using ModuleError::ModuleError;

    // Holds the source after from_format and stays empty after from_binary; the other optional
    // works the opposite way round.
    std::optional<LookupFailure> format;
    std::optional<LowerError> binary;
};

TEST(FromLowerLayers, PassesMessageCauseAndSourceUp) {
    const TestError from_format = TestError::from_format(LookupFailure{"unknown structure: x"});
    EXPECT_EQ(from_format.kind, TestKind::Format);
    EXPECT_EQ(from_format.message, "unknown structure: x");
    EXPECT_EQ(from_format.cause, nullptr);
    // ASSERT ends the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(from_format.format.has_value());
    EXPECT_EQ(from_format.format->message, "unknown structure: x");
    EXPECT_FALSE(from_format.binary.has_value());

    const LowerError lower(LowerKind::Range, "value does not fit", cause_text("inner"));
    const TestError from_binary = TestError::from_binary(lower);
    EXPECT_EQ(from_binary.kind, TestKind::Binary);
    EXPECT_EQ(from_binary.message, "value does not fit");
    // The lower error's cause moves up unchanged: the chain is just "inner", without the lower
    // message added as another link.
    EXPECT_EQ(cause_chain(from_binary.cause), std::vector<std::string>{"inner"});
    ASSERT_TRUE(from_binary.binary.has_value());
    EXPECT_EQ(from_binary.binary->kind, LowerKind::Range);
    EXPECT_FALSE(from_binary.format.has_value());
}

enum class TableKind { Plain, Filled, Passed };
struct TableError : ModuleError<TableKind> {
    using ModuleError::ModuleError;

    std::string name;
    int count = 0;
};

constexpr std::array<NamedErrorRow<TableKind>, 3> kTableRows{{
    {TableKind::Plain, "Plain", "no arguments"},
    {TableKind::Filled, "Filled", "{} has {} parts, 0x{:04x}"},
    {TableKind::Passed, "Passed", ""},
}};
using TableErrors = ErrorTable<TableError, kTableRows>;

TEST(ErrorTable, FormatsTheKindsRowAndFillsTheFields) {
    const TableError plain = TableErrors::make<TableKind::Plain>();
    EXPECT_EQ(plain.kind, TableKind::Plain);
    EXPECT_EQ(plain.message, "no arguments");
    EXPECT_EQ(plain.cause, nullptr);

    std::string name = "box";
    // The make call is sequenced before the arguments of the with calls, so name still holds "box"
    // when the message is formatted.
    const TableError filled = TableErrors::make<TableKind::Filled>(name, 3, 42)
                                  .with(&TableError::name, std::move(name))
                                  .with(&TableError::count, 3)
                                  .with(&TableError::cause, cause_text("below"));
    EXPECT_EQ(filled.kind, TableKind::Filled);
    // 42 is 2a in hexadecimal, padded by {:04x} to 002a.
    EXPECT_EQ(filled.message, "box has 3 parts, 0x002a");
    EXPECT_EQ(filled.name, "box");
    EXPECT_EQ(filled.count, 3);
    EXPECT_EQ(cause_chain(filled.cause), std::vector<std::string>{"below"});
}

TEST(ErrorTable, NamesEveryKindAndOnlyThose) {
    EXPECT_EQ(TableErrors::name(TableKind::Plain), "Plain");
    EXPECT_EQ(TableErrors::name(TableKind::Filled), "Filled");
    EXPECT_EQ(TableErrors::name(TableKind::Passed), "Passed");
    // 3 is one past Passed, which is 2, so no row matches.
    EXPECT_EQ(TableErrors::name(static_cast<TableKind>(3)), "Unknown");
    // Filled (1) stands before Plain (0), so the order check must be false; otherwise the build
    // stops.
    static_assert(!rows_in_kind_order(std::array<NamedErrorRow<TableKind>, 2>{
        {{TableKind::Filled, "Filled", "x"}, {TableKind::Plain, "Plain", "y"}}}));
}

}  // namespace
}  // namespace qenc
