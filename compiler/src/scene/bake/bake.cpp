#include "scene/bake/bake.hpp"

namespace qenc::bake {

std::optional<std::string> bake_scene(std::vector<scene::ir::DrawCommand>& /*commands*/,
                                      std::vector<std::size_t>& /*owners*/,
                                      std::vector<std::optional<helpers::CommandSpan>>& /*spans*/,
                                      context::DynamicLowerContext& /*ctx*/, context::ResourceContext& /*resources*/,
                                      const format::FormatSpec& /*spec*/, const json::Value& /*scene*/,
                                      std::uint8_t /*pixel_format*/, std::int16_t /*screen_width*/,
                                      std::int16_t /*screen_height*/, std::uint32_t /*stride_alignment*/,
                                      std::span<const std::uint8_t> /*varying*/,
                                      std::uint32_t /*static_bake_min_commands*/) {
    return std::nullopt;
}

}  // namespace qenc::bake
