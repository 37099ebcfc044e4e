#include "num.hpp"

#include <charconv>

namespace qenc::num {

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, then the exponent is
    // expanded by moving the point.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* const end = r.ptr;
    std::string out;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    std::string digits;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') digits.push_back(*p);
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    // Trailing zeros of the significand carry no value ("1e+02" has one digit).
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const auto n = static_cast<long>(digits.size());
    const long whole = exponent + 1;  // digits before the point
    if (whole <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-whole), '0');
        out.append(digits);
    } else if (whole >= n) {
        out.append(digits);
        out.append(static_cast<std::size_t>(whole - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(whole));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(whole));
    }
    return out;
}

}  // namespace qenc::num
