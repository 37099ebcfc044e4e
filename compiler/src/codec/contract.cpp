/*
 * Reports a broken internal precondition on stderr, then aborts the process.
 */
#include "codec/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace qenc::codec::detail {

void contract_violation(std::string_view function, std::string_view what) noexcept {
    // A string_view may lack a terminating null, so each length is passed as precision.
    std::fprintf(stderr, "qenc: internal error: %.*s: %.*s\n", static_cast<int>(function.size()), function.data(),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace qenc::codec::detail
