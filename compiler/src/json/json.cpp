// The JSON reader, its error positions, and the integer readers.
//
// A recursive-descent parser over bytes. Depth is capped at max_depth, so the
// recursion is bounded no matter what the input holds. Values are built in
// place in their final slot (array element or map node) to avoid copies.

#include "json/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace qenc::json {

// Turns JSON text into a Value tree in one forward pass, or into a problem with its line and
// column. parse() runs a Reader whose functions share one cursor: parse_value looks at the first
// byte of a value and hands over to the string, number, array or object function, and the last two
// call it back for what they contain. A failure is stored as a message and a byte offset, the
// false result travels up to run(), and error_at converts the offset. Beside the parser stand
// integer readers that refuse what does not fit, lookups by key counted per thread, and free_tree,
// which empties a tree from the bottom up.
std::string ParseError::message() const { return fmt::format("{} at line {} column {}", problem, line, column); }

ParseError error_at(std::string_view text, std::size_t offset, std::string problem) {
    // The column is computed from the offset itself, so the clamp is needed even though substr
    // would limit the view on its own.
    offset = std::min(offset, text.size());
    const std::string_view read = text.substr(0, offset);
    ParseError e;
    e.problem = std::move(problem);
    e.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_lf = read.rfind('\n');
    e.column = last_lf == std::string_view::npos ? offset : offset - last_lf - 1;
    return e;
}

namespace {

// Byte classes inside a string literal.
enum : unsigned char { k_plain = 0, k_quote, k_backslash, k_control, k_non_ascii };

// Built at compile time so that the string loop needs one table load per byte. Entries not set
// here stay k_plain, which includes 0x7F: only bytes below 0x20 count as control characters.
constexpr std::array<unsigned char, 256> make_string_classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = k_control;
    t['"'] = k_quote;
    t['\\'] = k_backslash;
    for (int c = 0x80; c < 0x100; ++c) t[c] = k_non_ascii;
    return t;
}
constexpr std::array<unsigned char, 256> string_classes = make_string_classes();

// Gives -1 for anything but a hex digit; read_hex4 tests for a negative result before it shifts
// the digit in.
constexpr int hex_value(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view control_in_string = "control character (\\u0000-\\u001F) found while parsing a string";

// Made for a single run: the cursor is never rewound, and depth_ is not brought back down after a
// failure. A function that returns false has recorded the problem, or called one that did, and may
// leave its output half built. The cursor is compared with end_ before it is dereferenced, since
// the text need not end in a terminator.
class Reader {
public:
    Reader(std::string_view text, const ReadOptions& options)
        : text_(text),
          begin_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(begin_),
          end_(begin_ + text.size()),
          options_(options) {}

    // Exactly one value is accepted, with whitespace around it. On failure the partly filled root
    // is dropped and only the error leaves.
    std::expected<Value, ParseError> run() {
        Value root;
        if (!parse_value(root)) return std::unexpected(take_error());
        skip_whitespace();
        if (p_ != end_) {
            // Passing one past the extra byte counts it as read, so the reported column is its
            // own: "1 x" gives offset 3, column 3.
            fail("trailing characters", p_ + 1);
            return std::unexpected(take_error());
        }
        return root;
    }

private:
    std::string_view text_;
    const unsigned char* begin_;
    // The next unread byte. After a value has been parsed it stands directly behind that value,
    // before any whitespace.
    const unsigned char* p_;
    const unsigned char* end_;
    // Held by reference, so the options have to outlive the Reader.
    const ReadOptions& options_;
    // Arrays and objects open at this point; 1 means directly inside the outermost one.
    std::size_t depth_ = 0;
    std::string problem_;
    std::size_t error_offset_ = 0;

    // Records the problem, found when everything before `after` had been read.
    bool fail(std::string problem, const unsigned char* after) {
        // The result is false in every case, so callers record a problem and leave in a single
        // return statement.
        problem_ = std::move(problem);
        error_offset_ = static_cast<std::size_t>(after - begin_);
        return false;
    }

    std::size_t offset() const noexcept { return static_cast<std::size_t>(p_ - begin_); }

    // Moves the message out, so it is to be called once per failure.
    ParseError take_error() { return error_at(text_, error_offset_, std::move(problem_)); }

    void skip_whitespace() noexcept {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Skips leading whitespace itself, so callers need not. The first byte alone decides the kind
    // of value.
    bool parse_value(Value& out) {
        skip_whitespace();
        if (p_ == end_) return fail("EOF while parsing a value", end_);
        switch (*p_) {
            case 'n':
                if (!literal("null")) return false;
                out = nullptr;
                return true;
            case 't':
                if (!literal("true")) return false;
                out = true;
                return true;
            case 'f':
                if (!literal("false")) return false;
                out = false;
                return true;
            case '"': {
                ++p_;
                // The type has to be set before get_ref, which throws on a mismatch. The text is
                // then decoded straight into the tree's own string.
                out = Value(Value::value_t::string);
                return parse_string_body(out.get_ref<std::string&>());
            }
            case '[':
                return parse_array(out);
            case '{':
                return parse_object(out);
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return parse_number(out);
            default:
                return fail("expected value", p_ + 1);
        }
    }

    // Starts at index 1 because the switch has already matched the first letter. The end is tested
    // before each byte, so "nul" reports an early end while "nulx" reports the x. The cursor moves
    // only after a full match; in "nullx" the x is left for the caller to reject.
    bool literal(std::string_view word) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (p_ + i == end_) return fail("EOF while parsing a value", end_);
            if (p_[i] != static_cast<unsigned char>(word[i])) return fail("expected ident", p_ + i + 1);
        }
        p_ += word.size();
        return true;
    }

    bool enter(const unsigned char* after_bracket) {
        // The count is raised before the comparison, so max_depth nested containers pass and one
        // more fails. The matching decrement is at the successful end of parse_array and
        // parse_object.
        if (++depth_ > max_depth) return fail("recursion limit exceeded", after_bracket);
        return true;
    }

    bool parse_array(Value& out) {
        ++p_;
        if (!enter(p_)) return false;
        out = Value(Value::value_t::array);
        auto& items = out.get_ref<Value::array_t&>();
        skip_whitespace();
        if (p_ == end_) return fail("EOF while parsing a list", end_);
        if (*p_ != ']') {
            for (;;) {
                // The slot is added first and the element parsed into it. The reference stays
                // valid meanwhile, because nested calls grow their own containers and not this
                // one.
                items.emplace_back();
                skip_whitespace();
                // Whitespace is skipped before the offset is taken, so that a span covers the
                // value alone: in "[ 1 , 2]" the spans are 2 to 3 and 6 to 7.
                const std::size_t begin = offset();
                if (!parse_value(items.back())) return false;
                // Nested containers have closed again by now, so a depth of 1 singles out direct
                // elements of the outermost array. They have no key, hence the empty first field.
                if (depth_ == 1 && options_.top_level_spans != nullptr)
                    options_.top_level_spans->push_back(TopLevelSpan{{}, begin, offset()});
                skip_whitespace();
                if (p_ == end_) return fail("EOF while parsing a list", end_);
                const unsigned char c = *p_++;
                if (c == ']') break;
                if (c != ',') return fail("expected `,` or `]`", p_);
                skip_whitespace();
                if (p_ == end_) return fail("EOF while parsing a value", end_);
                // Checked here because parse_value would report the bracket only as "expected
                // value".
                if (*p_ == ']') return fail("trailing comma", p_ + 1);
            }
        } else {
            ++p_;
        }
        --depth_;
        return true;
    }

    bool parse_object(Value& out) {
        ++p_;
        if (!enter(p_)) return false;
        const bool top = depth_ == 1;
        out = Value(Value::value_t::object);
        auto& members = out.get_ref<Value::object_t&>();
        skip_whitespace();
        if (p_ == end_) return fail("EOF while parsing an object", end_);
        if (*p_ != '}') {
            for (;;) {
                // The read is within bounds on both ways into the loop: the end was tested before
                // the first member and again after each comma.
                if (*p_ != '"') return fail("key must be a string", p_ + 1);
                ++p_;
                std::string key;
                if (!parse_string_body(key)) return false;
                // Keys usually arrive in ascending order (our writer sorts them),
                // so the end hint makes most insertions constant time.
                const std::size_t count = members.size();
                const auto it = members.try_emplace(members.end(), std::move(key));
                // The hinted try_emplace returns an iterator without saying whether it inserted;
                // an unchanged size shows that the key was already there.
                if (members.size() == count) {
                    // Duplicates are refused at every level under the general option, otherwise
                    // only for the listed keys of the outermost object. The error position is just
                    // after the repeated key's closing quote.
                    if (options_.reject_duplicate_keys || (top && is_unique_top_level_key(it->first)))
                        return fail(fmt::format("duplicate field `{}`", it->first), p_);
                    it->second = nullptr;  // the last occurrence wins
                }
                skip_whitespace();
                if (p_ == end_) return fail("EOF while parsing an object", end_);
                if (*p_ != ':') return fail("expected `:`", p_ + 1);
                ++p_;
                skip_whitespace();
                const std::size_t begin = offset();
                if (!parse_value(it->second)) return false;
                // A repeated key that was let through adds a span for each occurrence, so the list
                // can hold the same key more than once, in text order.
                if (top && options_.top_level_spans != nullptr)
                    options_.top_level_spans->push_back(TopLevelSpan{it->first, begin, offset()});
                skip_whitespace();
                if (p_ == end_) return fail("EOF while parsing an object", end_);
                const unsigned char c = *p_++;
                if (c == '}') break;
                if (c != ',') return fail("expected `,` or `}`", p_);
                skip_whitespace();
                if (p_ == end_) return fail("EOF while parsing a value", end_);
                if (*p_ == '}') return fail("trailing comma", p_ + 1);
            }
        } else {
            ++p_;
        }
        --depth_;
        return true;
    }

    // A linear search is enough here: it runs only once a key of the outermost object has turned
    // out to be a repeat.
    bool is_unique_top_level_key(std::string_view key) const {
        const auto& keys = options_.unique_top_level_keys;
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    // Reads four hex digits of a \u escape.
    bool read_hex4(std::uint32_t& cp) {
        // Each digit shifts the value by four bits: "00e9" goes 0, 0, 0xe, 0xe9. Four digits
        // cannot exceed 0xFFFF, which is why higher characters need two escapes.
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return fail("unexpected end of hex escape", end_);
            const int d = hex_value(*p_);
            if (d < 0) return fail("invalid escape", p_ + 1);
            cp = (cp << 4) | static_cast<std::uint32_t>(d);
            ++p_;
        }
        return true;
    }

    // After "\u": one escaped character, or a surrogate pair as two escapes.
    bool parse_unicode_escape(std::string& out) {
        std::uint32_t cp;
        if (!read_hex4(cp)) return false;
        // A trailing surrogate is legal only as the second half of a pair, which is consumed
        // further down, so one met here has no partner.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid unicode code point", p_);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ == end_) return fail("EOF while parsing a string", end_);
            // The second escape must follow at once. Backslash and u are tested one by one so that
            // the error names the byte that broke the pair.
            if (*p_ != '\\') return fail("lone leading surrogate in hex escape", p_ + 1);
            ++p_;
            if (p_ == end_) return fail("EOF while parsing a string", end_);
            if (*p_ != 'u') return fail("lone leading surrogate in hex escape", p_ + 1);
            ++p_;
            std::uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", p_);
            // Each half carries ten bits above 0x10000. For D83D and DE00: 0x3D shifted by ten is
            // 0xF400, the low half adds 0x200, and the result is 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, static_cast<char32_t>(cp));
        return true;
    }

    // After the opening quote; appends the decoded text and consumes the closing quote.
    bool parse_string_body(std::string& out) {
        for (;;) {
            // Bytes that need no decoding are collected as a run and copied with one append, so
            // text without escapes costs a single copy.
            const unsigned char* run = p_;
            while (p_ != end_) {
                const unsigned char cls = string_classes[*p_];
                if (cls == k_plain) {
                    ++p_;
                } else if (cls == k_non_ascii) {
                    // Multi-byte sequences are checked here and then copied unchanged. One cut off
                    // by the end of the input is reported as an unfinished string, not as a bad
                    // character.
                    const utf8::Scan s = utf8::scan(p_, end_);
                    if (s.status == utf8::Scan::Status::ok) {
                        p_ += s.length;
                    } else if (s.status == utf8::Scan::Status::truncated) {
                        return fail("EOF while parsing a string", end_);
                    } else {
                        return fail("invalid unicode code point", p_ + s.length + 1);
                    }
                } else {
                    break;
                }
            }
            // The run must be appended before the escape behind it is decoded, or the output would
            // be out of order.
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return fail("EOF while parsing a string", end_);
            const unsigned char c = *p_++;
            if (c == '"') return true;
            // The inner loop stops only at a quote, a backslash or a control character, so with
            // the first two excluded this is the third.
            if (c != '\\') return fail(std::string(control_in_string), p_);
            if (p_ == end_) return fail("EOF while parsing a string", end_);
            const unsigned char e = *p_++;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u':
                    if (!parse_unicode_escape(out)) return false;
                    break;
                default:
                    return fail("invalid escape", p_);
            }
        }
    }

    // Reads the digits at p_; false (with the error set) when there is none.
    bool digits(bool& any) {
        // At least one digit is required after a decimal point or an exponent mark: "1." reports
        // an early end, "1.x" points at the x.
        const unsigned char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        any = p_ != start;
        if (any) return true;
        if (p_ == end_) return fail("EOF while parsing a value", end_);
        return fail("invalid number", p_ + 1);
    }

    // The token is checked against the JSON grammar by hand before conversion. The spelling picks
    // the stored type: whole numbers become unsigned, negative ones signed, and a fraction or
    // exponent makes a double, so "1.0" and "1e2" are not integers to the readers below.
    bool parse_number(Value& out) {
        const unsigned char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return fail("EOF while parsing a value", end_);
        const unsigned char* int_start = p_;
        // A leading zero must be the whole integer part: "0" and "0.5" pass, "01" fails at the 1.
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number", p_ + 1);
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return fail("invalid number", p_ + 1);
        }
        // Marks the end of the integer digits, which both the accumulation below and
        // magnitude_below_one need.
        const unsigned char* int_end = p_;
        bool is_float = false;
        bool any;
        if (p_ != end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (!digits(any)) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits(any)) return false;
        }

        if (!is_float) {
            // Accumulate the magnitude; anything past u64 is read as a double.
            std::uint64_t magnitude = 0;
            bool overflow = false;
            for (const unsigned char* q = int_start; q != int_end; ++q) {
                const auto d = static_cast<std::uint64_t>(*q - '0');
                // 18446744073709551615 still fits. With a final 6 instead, the product ...610 plus
                // 6 passes the limit, and the number is read as a double.
                if (__builtin_mul_overflow(magnitude, std::uint64_t{10}, &magnitude) ||
                    __builtin_add_overflow(magnitude, d, &magnitude)) {
                    overflow = true;
                    break;
                }
            }
            if (!overflow) {
                if (!negative) {
                    out = magnitude;
                    return true;
                }
                // The magnitude 2^63 has no positive signed counterpart, so it cannot be cast and
                // negated and is mapped to the minimum directly. Larger negative numbers fall
                // through to the double.
                constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
                if (magnitude != 0 && magnitude <= min_magnitude) {
                    out = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
                    return true;
                }
                // "-0" stays a double so that its sign survives.
            }
        }
        // Reached by numbers with a fraction or exponent, by integers outside the 64-bit ranges,
        // and by "-0".
        return parse_double(out, start, int_start, int_end);
    }

    bool parse_double(Value& out, const unsigned char* start, const unsigned char* int_start,
                      const unsigned char* int_end) {
        double value = 0.0;
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        // from_chars takes an explicit end and ignores the locale, so the decimal point is a dot
        // on every system.
        const auto result = std::from_chars(first, last, value, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            // The library reports underflow and overflow alike; a value below
            // one that does not fit rounds to zero, anything else is too large.
            if (magnitude_below_one(int_start, int_end)) {
                // The sign is kept by hand, as there is no converted value to take it from:
                // "-1e-400" becomes -0.0, while "1e400" is an error.
                value = *start == '-' ? -0.0 : 0.0;
            } else {
                return fail("number out of range", p_);
            }
        } else if (result.ec != std::errc() || result.ptr != last) {
            return fail("invalid number", p_);  // not reached for a token that passed the grammar
        }
        if (!std::isfinite(value)) return fail("number out of range", p_);
        out = value;
        return true;
    }

    // For a number token (already checked) ending at p_: whether its value is below one in magnitude.
    bool magnitude_below_one(const unsigned char* int_start, const unsigned char* int_end) const {
        // Decimal exponent of the first significant digit plus the written
        // exponent, saturated far outside the double range.
        constexpr long long cap = 1'000'000'000LL;
        // The power of ten of the first nonzero digit: 2 for 250, -3 for 0.004. Adding the written
        // exponent gives that of the whole number, so 0.004e2 yields -1, below one, and 0.004e3
        // yields 0, not below.
        long long lead = 0;
        bool found = false;
        for (const unsigned char* q = int_start; q != int_end && !found; ++q) {
            if (*q != '0') {
                lead = std::min<long long>(int_end - q - 1, cap);
                found = true;
            }
        }
        const unsigned char* q = int_end;
        if (q != p_ && *q == '.') {
            ++q;
            const unsigned char* fraction = q;
            // The loop goes on after the first nonzero digit has been found, because q has to end
            // up at the exponent mark.
            while (q != p_ && *q >= '0' && *q <= '9') {
                if (!found && *q != '0') {
                    lead = -std::min<long long>(q - fraction + 1, cap);
                    found = true;
                }
                ++q;
            }
        }
        // With no nonzero digit the value is zero whatever exponent follows.
        if (!found) return true;  // zero
        long long exponent = 0;
        if (q != p_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool negative = false;
            if (q != p_ && (*q == '+' || *q == '-')) negative = *q++ == '-';
            // Capping at each step keeps the next multiplication by ten within long long, however
            // many exponent digits were written.
            for (; q != p_; ++q) exponent = std::min(exponent * 10 + (*q - '0'), cap);
            if (negative) exponent = -exponent;
        }
        return lead + exponent < 0;
    }
};

// in_range compares by mathematical value across signedness, so -1 is refused for an unsigned type
// instead of wrapping, and 300 is refused for eight bits. A double is refused even when it is
// whole, and so is "-0", which the parser stores as a double.
template <class T>
std::optional<T> as_integer(const Value& value) {
    switch (value.type()) {
        case Value::value_t::number_unsigned: {
            const auto v = value.get_ref<const Value::number_unsigned_t&>();
            if (std::in_range<T>(v)) return static_cast<T>(v);
            return std::nullopt;
        }
        case Value::value_t::number_integer: {
            const auto v = value.get_ref<const Value::number_integer_t&>();
            if (std::in_range<T>(v)) return static_cast<T>(v);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

// Spans are appended to the caller's list as values complete, and the list is not cleared first:
// after a failure it can hold the spans of values read before the error.
std::expected<Value, ParseError> parse(std::string_view text, const ReadOptions& options) {
    return Reader(text, options).run();
}

std::optional<std::uint64_t> as_u64(const Value& value) { return as_integer<std::uint64_t>(value); }
std::optional<std::int64_t> as_i64(const Value& value) { return as_integer<std::int64_t>(value); }
std::optional<std::uint32_t> as_u32(const Value& value) { return as_integer<std::uint32_t>(value); }
std::optional<std::int32_t> as_i32(const Value& value) { return as_integer<std::int32_t>(value); }
std::optional<std::uint16_t> as_u16(const Value& value) { return as_integer<std::uint16_t>(value); }
std::optional<std::int16_t> as_i16(const Value& value) { return as_integer<std::int16_t>(value); }
std::optional<std::uint8_t> as_u8(const Value& value) { return as_integer<std::uint8_t>(value); }

namespace {

// One counter per thread, so counting needs no locking and a thread sees only its own lookups.
thread_local std::uint64_t t_member_lookups = 0;

// Empties every container below `value`, deepest first, then `value` itself:
// an element destroyed then holds nothing, so the library needs no list.
void empty_containers(Value& value, std::size_t depth) noexcept {
    // Bounds the recursion. parse() builds no more than max_depth nested containers, so starting
    // from that number the innermost is still reached with 1 left and gets emptied. In a deeper
    // tree built by other means, the rest is left to the library's own destruction.
    if (depth == 0) return;
    if (value.is_array()) {
        auto& elements = value.get_ref<Value::array_t&>();
        for (Value& element : elements) empty_containers(element, depth - 1);
        // Clearing comes after the loop over the children, so the elements destroyed here are
        // already empty.
        elements.clear();
    } else if (value.is_object()) {
        auto& members = value.get_ref<Value::object_t&>();
        for (auto& [key, member] : members) empty_containers(member, depth - 1);
        members.clear();
    }
}

}  // namespace

std::uint64_t member_lookups() noexcept { return t_member_lookups; }

void free_tree(Value& value) noexcept {
    empty_containers(value, max_depth);
    // Leaves the caller's value as a valid null that can be assigned again.
    value = nullptr;
}

// Null means that the key is absent or that the value is not an object; a member holding JSON null
// gives a pointer to that null. The result points into the object and is valid only while the
// member stays there. The call is counted in each of these cases.
const Value* member(const Value& object, std::string_view key) {
    ++t_member_lookups;
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing key and a member of another type both give null, so callers that must tell them apart
// need member(). The pointer refers to the string inside the tree, not to a copy.
const std::string* string_member(const Value& object, std::string_view key) {
    const Value* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace qenc::json
