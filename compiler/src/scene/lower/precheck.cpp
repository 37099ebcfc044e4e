#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the checks land.
helpers::Diagnostics pre_lowering_checks(std::span<const json::Value>, const helpers::StaticVisibility&,
                                         const helpers::SceneFile&) {
    return {};
}

}  // namespace qenc::lower
