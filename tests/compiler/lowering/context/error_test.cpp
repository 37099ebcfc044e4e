/*
 * Checks that the three ways of building a context error fill in the kind, the full message and
 * the separate payload fields consistently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowering/context/error.hpp"

namespace qenc::context {
namespace {

TEST(ContextError, DisplayTextsAndPayloads) {
    struct Row {
        ContextError error;
        ContextErrorKind kind;
        std::string text;
        std::string what;
        std::uint8_t bits;
    };
    // The message is composed from the payload, as in "scene state count" plus 16 bits. An
    // internal error keeps its text in the message alone, leaving the payload empty and the width
    // 0.
    const std::vector<Row> rows = {
        {ContextError::wire_code("bind_type", "visible", 8), ContextErrorKind::WireCode,
         "wire code bind_type.visible must fit in 8 bits", "wire code bind_type.visible", 8},
        {ContextError::capacity("scene state count", 16), ContextErrorKind::Capacity,
         "scene state count must fit in 16 bits", "scene state count", 16},
        {ContextError::internal("wire order before finalisation"), ContextErrorKind::Internal,
         "internal error: wire order before finalisation", "", 0},
    };
    for (const Row& r : rows) {
        // Adds the row's text to a failure, since the checks below look alike for each row.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.error.kind, r.kind);
        EXPECT_EQ(r.error.message, r.text);
        EXPECT_EQ(r.error.what, r.what);
        EXPECT_EQ(r.error.bits, r.bits);
        EXPECT_EQ(r.error.cause, nullptr);
    }
}

}  // namespace
}  // namespace qenc::context
