#pragma once
// How a compiled bundle reaches the editor: as Base64 text in the reply, or
// as raw bytes on a descriptor the editor handed to the service at start.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "json/json.hpp"

namespace qenc::daemon {

// The descriptors a bundle may be streamed to. Only descriptors inherited
// at start qualify: 0-2 carry the protocol and the service's own files must
// never receive bundle bytes.
struct StreamTargets {
    std::set<int> inherited;
    // Descriptors that failed after taking some bytes in the current
    // request: more bytes would land behind a torn bundle, so they get none
    // until the next request.
    std::set<int> spoiled;
};

// The descriptors numbered 3 and up that are open now.
std::set<int> inherited_descriptors();

// Standard alphabet ("+", "/"), padded with "=".
std::string base64_encode(std::span<const std::uint8_t> bytes);

struct BinaryDelivery {
    // The bundle as Base64; none when it went to the descriptor.
    std::optional<std::string> base64;
    bool streamed = false;
    // Bytes written to the descriptor: all of them when streamed; when the
    // descriptor failed part-way, the stray bytes the reader must skip.
    std::uint64_t length = 0;
};

// Whether params has "streamBinary" equal to the JSON boolean true.
bool streaming_asked(const json::Value& params);

// Streams the bundle when params has "streamBinary": true and the
// descriptor ("streamBinaryFd", low 32 bits of an integer, default 3) was
// inherited and is not spoiled; otherwise, or when the write fails, the
// bundle comes back as Base64. Never fails.
BinaryDelivery deliver_binary(std::span<const std::uint8_t> bytes, const json::Value& params, StreamTargets& streams);

// "binary": true when streamed, false when the descriptor took part of the
// bundle, else null; "binaryLength": the bytes on the descriptor, null when
// none; "bundleBase64": the text or null.
void put_delivery(json::Value& result, const BinaryDelivery& delivery);

}  // namespace qenc::daemon
