#pragma once
// Exact reading of the plain decimals statements, globals and documents carry.

#include <QtGlobal>
#include <cstdint>

// A plain decimal ("-12.5", "0.0700", "1.23450000000000E+0003": an optional "-", digits with at
// most one ".", an optional exponent) read exactly: a mantissa of up to 2^53 scaled by a power of
// ten up to 22 is one correctly rounded operation on two exact doubles, so the value is the one
// from_chars gives. Anything else (a "+" first, over 19 digits, a larger power, other characters)
// answers false and leaves v alone, for the caller's general path.
template <typename Char>
bool GisQuickDecimal(const Char* p, const Char* end, double& v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [](Char c) { return unsigned(c) - unsigned('0') <= 9u; };
    const bool negative = p != end && *p == Char('-');
    if (negative)
        ++p;
    // Up to 19 digits fit the mantissa whatever they are; more go to the general path.
    std::uint64_t m = 0;
    const Char* const first = p;
    for (; p != end && digit(*p); ++p)
        m = m * 10 + std::uint64_t(unsigned(*p) - unsigned('0'));
    qsizetype digits = p - first;
    int power = 0;
    if (p != end && *p == Char('.')) {
        const Char* const fraction = ++p;
        for (; p != end && digit(*p); ++p)
            m = m * 10 + std::uint64_t(unsigned(*p) - unsigned('0'));
        digits += p - fraction;
        power = -int(p - fraction);
    }
    if (digits == 0 || digits > 19)
        return false;
    if (p != end) {
        if (*p != Char('e') && *p != Char('E'))
            return false;
        ++p;
        const bool minus = p != end && *p == Char('-');
        if (p != end && (*p == Char('-') || *p == Char('+')))
            ++p;
        if (p == end || end - p > 4)
            return false;
        int e = 0;
        for (; p != end; ++p) {
            if (!digit(*p))
                return false;
            e = e * 10 + int(unsigned(*p) - unsigned('0'));
        }
        power += minus ? -e : e;
    }
    if (m == 0) {
        v = negative ? -0.0 : 0.0;
        return true;
    }
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    while (m > kExact && m % 10 == 0) {
        m /= 10;
        ++power;
    }
    if (m > kExact || power < -22 || power > 22)
        return false;
    const double d = power < 0 ? double(m) / kPow10[-power] : double(m) * kPow10[power];
    v = negative ? -d : d;
    return true;
}
