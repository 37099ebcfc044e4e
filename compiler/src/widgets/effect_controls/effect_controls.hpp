#pragma once
// The runtime appearance parameters of an effect-family object: with
// "runtime_style" the glow, membrane, perspective, timing, opacity and
// colour of the procedural command become properties an application can
// set at run time; image kinds with alternative picture groups get their
// group selector whatever "runtime_style" says.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "widgets/effect/procedural_kind.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::effect_controls {

struct RuntimeParameter {
    std::string_view name;  // the object field it starts from, and the suffix of its bind name
    std::uint32_t maximum;
    std::uint32_t initial;  // when the object does not author it (period_ms: default_period_ms)
};

// In index order: the index is what the device receives as the parameter
// number of its "procedural_parameter" effect.
inline constexpr std::array<RuntimeParameter, 10> RUNTIME_PARAMETERS{{
    {"strength", 100, 65},
    {"softness", 100, 75},
    {"ripple", 100, 45},
    {"particles", 6, 4},
    {"depth", 100, 60},
    {"spacing", 100, 50},
    {"period_ms", 60000, 2800},
    {"opacity", 255, 255},
    {"fg_color", 4294967295u, 0},
    {"image_set", 0, 0},  // maximum: the number of alternative image groups
}};

// The render-effect codes the device reads for these parameters.
inline constexpr std::uint8_t kProceduralParameterEffect = 15;
inline constexpr std::uint8_t kOpacityU8Effect = 16;

// The animation period when the object does not author one.
std::uint32_t default_period_ms(effect::ProceduralKind kind) noexcept;

// A static shape drawn under the procedural command, which follows the
// opacity parameter too.
struct Backing {
    std::uint32_t command = 0;
    std::uint8_t alpha = 255;  // of the backing colour
};

// Registers the parameters that apply to the object of `input` for the
// procedural command that will get index `command`: in index order, each
// as "__obj{index}_{name}" with its render effect. `color` is the word the
// command carries, `opacity` the object opacity, `alpha` that of the effect
// colour. Returns false after reporting a "runtime_style" that is not a
// boolean or an "image_set" that selects no compiled group; nothing is
// registered then.
bool lower_effect_controls(widgets::WidgetLowerContext& input, std::uint32_t command, effect::ProceduralKind kind,
                           std::uint32_t color, std::uint8_t opacity, std::uint8_t alpha,
                           const std::optional<Backing>& backing);

}  // namespace qenc::effect_controls
