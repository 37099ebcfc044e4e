/*
 * Sends a finished bundle to the client on an inherited descriptor or as Base64 text in the reply.
 * deliver_binary picks the route for one bundle, and put_delivery turns the outcome into reply
 * fields. The two sets in StreamTargets decide which descriptors still qualify, and a write that
 * breaks off part-way shrinks that choice for later bundles.
 */
#include "daemon/service/deliver.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "daemon/service/loop.hpp"

namespace qenc::daemon {

namespace {

constexpr int kDefaultStreamFd = 3;

int stream_descriptor(const json::Value& params) {
    const json::Value* given = json::member(params, "streamBinaryFd");
    if (given == nullptr) return kDefaultStreamFd;
    const auto number = json::as_i64(*given);
    if (!number) return kDefaultStreamFd;
    // The unsigned steps keep just the low 32 bits, so 4294967299 (2^32 + 3) selects descriptor 3.
    // A negative result such as -1 is not in the inherited set, and the bundle then goes out as
    // Base64.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*number)));
}

}  // namespace

std::set<int> inherited_descriptors() {
    std::set<int> out;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            int fd = -1;
            const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
            // The whole name must parse as a number, which drops the "." and ".." entries.
            if (ec != std::errc() || end != name.data() + name.size()) continue;
            // The listing also shows the descriptor opened to read it. That one is closed before
            // the return, so its number could later belong to some other file.
            if (fd >= 3 && fd != own) out.insert(fd);
        }
        ::closedir(dir);
        return out;
    }
    // Without /proc: ask each plausible number.
    const long limit = std::min<long>(::sysconf(_SC_OPEN_MAX), 4096);
    for (int fd = 3; fd < limit; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) out.insert(fd);
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[v >> 12 & 63];
        *o++ = kAlphabet[v >> 6 & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over. The single byte 0x4D gives the indexes 19 and 16 and ends as
    // "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[v >> 12 & 63];
        *o++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        *o++ = '=';
    }
    return out;
}

bool streaming_asked(const json::Value& params) {
    const json::Value* stream = json::member(params, "streamBinary");
    return stream != nullptr && stream->is_boolean() && stream->get<bool>();
}

BinaryDelivery deliver_binary(std::span<const std::uint8_t> bytes, const json::Value& params, StreamTargets& streams) {
    BinaryDelivery delivery;
    if (streaming_asked(params)) {
        const int fd = stream_descriptor(params);
        // Passing false means a full non-blocking descriptor is not waited for before the first
        // byte. The attempt then ends with nothing written, and Base64 takes over.
        if (streams.inherited.contains(fd) && !streams.spoiled.contains(fd)) {
            const WriteOutcome outcome =
                write_fully(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
            if (outcome.error == 0) {
                delivery.streamed = true;
                delivery.length = bytes.size();
                return delivery;
            }
            // With zero bytes written the descriptor is still at a bundle boundary and stays
            // usable for the next bundle.
            if (outcome.written > 0) {
                streams.spoiled.insert(fd);
                delivery.length = outcome.written;
            }
        }
    }
    delivery.base64 = base64_encode(bytes);
    return delivery;
}

void put_delivery(json::Value& result, const BinaryDelivery& delivery) {
    // streamed is tested on its own because an empty bundle streams successfully with length 0.
    const bool on_descriptor = delivery.streamed || delivery.length > 0;
    result["binary"] = on_descriptor ? json::Value(delivery.streamed) : json::Value(nullptr);
    result["binaryLength"] = on_descriptor ? json::Value(delivery.length) : json::Value(nullptr);
    result["bundleBase64"] = delivery.base64 ? json::Value(*delivery.base64) : json::Value(nullptr);
}

}  // namespace qenc::daemon
