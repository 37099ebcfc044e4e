// The conversion of lower-layer errors into a module error, with stand-ins
// for the format and binary errors (core knows neither).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace qenc {
namespace {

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

    std::optional<LookupFailure> format;
    std::optional<LowerError> binary;
};

TEST(FromLowerLayers, PassesMessageCauseAndSourceUp) {
    const TestError from_format = TestError::from_format(LookupFailure{"unknown structure: x"});
    EXPECT_EQ(from_format.kind, TestKind::Format);
    EXPECT_EQ(from_format.message, "unknown structure: x");
    EXPECT_EQ(from_format.cause, nullptr);
    ASSERT_TRUE(from_format.format.has_value());
    EXPECT_EQ(from_format.format->message, "unknown structure: x");
    EXPECT_FALSE(from_format.binary.has_value());

    const LowerError lower(LowerKind::Range, "value does not fit", cause_text("inner"));
    const TestError from_binary = TestError::from_binary(lower);
    EXPECT_EQ(from_binary.kind, TestKind::Binary);
    EXPECT_EQ(from_binary.message, "value does not fit");
    EXPECT_EQ(cause_chain(from_binary.cause), std::vector<std::string>{"inner"});
    ASSERT_TRUE(from_binary.binary.has_value());
    EXPECT_EQ(from_binary.binary->kind, LowerKind::Range);
    EXPECT_FALSE(from_binary.format.has_value());
}

}  // namespace
}  // namespace qenc
