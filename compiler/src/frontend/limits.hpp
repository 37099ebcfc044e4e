#pragma once
// What the expansion of one scene may make. User components and composites
// turn a few authored bytes into many objects (one component of a thousand
// objects used a thousand times is a million objects), so what an expansion
// will make is counted against these limits before any of it is made.

#include <cstdint>

#include "json/json.hpp"
#include "project/components.hpp"

namespace qenc::frontend {

// Objects in one scene once it is expanded: far more than any screen shows,
// and far more than the scene binary's 16-bit command and object fields can
// address, so only a runaway expansion reaches it.
inline constexpr std::uint64_t kMaxSceneObjects = std::uint64_t{1} << 18;

// Bytes that component copies may add to one scene: as much again as the
// largest scene file the compiler reads. Measured as compact JSON with each
// text counted by its bytes (escapes not expanded).
inline constexpr std::uint64_t kMaxExpandedBytes = project::kMaxSceneFileBytes;

// The size the byte limit counts for `value`: its compact JSON text, with
// each text (string or key) counted by its bytes and two quotes.
std::uint64_t measured_size(const json::Value& value);

struct ExpansionLimits {
    std::uint64_t objects = kMaxSceneObjects;
    std::uint64_t bytes = kMaxExpandedBytes;
};

// The running count of one scene's expansion, handed from step to step: the
// objects the scene holds and the bytes that copies have added so far.
class ExpansionBudget {
public:
    // `objects`: what the scene holds before anything is expanded.
    explicit ExpansionBudget(std::uint64_t objects, ExpansionLimits limits = {})
        : objects_(objects), limits_(limits) {}

    // Whether adding `objects` objects stays within the object limit; adding
    // none always does.
    bool fits_objects(std::uint64_t objects) const {
        return objects == 0 || (objects_ <= limits_.objects && objects <= limits_.objects - objects_);
    }
    // Whether adding `bytes` bytes stays within the byte limit.
    bool fits_bytes(std::uint64_t bytes) const { return bytes <= bytes_left(); }
    std::uint64_t bytes_left() const { return limits_.bytes - bytes_; }

    // Counts what was made; callers check that it fits first.
    void take(std::uint64_t objects, std::uint64_t bytes) {
        objects_ += objects;
        bytes_ += bytes;
    }

    const ExpansionLimits& limits() const { return limits_; }

private:
    std::uint64_t objects_;
    std::uint64_t bytes_ = 0;
    ExpansionLimits limits_;
};

}  // namespace qenc::frontend
