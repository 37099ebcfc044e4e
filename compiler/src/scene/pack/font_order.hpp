#pragma once
// The font references of packed scene binaries against the bundle's font
// members: the n-th FONT reference of a scene stands for the font member
// with id n, and must carry that member's content id. Packing keeps only the
// first scene's copy of each font, so a later scene could otherwise hold
// references that the runtime rejects when it loads the bundle.

#include <optional>
#include <span>

#include "binary/bundle.hpp"
#include "diagnostics/diagnostics.hpp"
#include "format/spec.hpp"

namespace qenc::scene {

// Nothing when every reference holds; otherwise the one "QENC-RS-FONT-ORDER"
// error about the first that does not (or about a lookup the table cannot
// answer). Only scene binaries are opened.
std::optional<diagnostics::Diagnostic> verify_font_member_ordinals(const format::FormatSpec& spec,
                                                                   std::span<const binary::BundleMember> members);

// "QENC-RS-FONT-ORDER" with the failed lookup's text.
diagnostics::Diagnostic font_order_diagnostic(const format::FormatError& error);

}  // namespace qenc::scene
