// Text of the fixed-format fields of both files, written into a caller's
// buffer: each gives exactly what the C library's printf writes for the same
// conversion ("%W.Pf", "%Wd", "%-Ws", "%Ws"), without parsing a format
// string. Fixed-point numbers come from std::to_chars, which rounds the
// exact binary value correctly, as glibc's printf does (values far from a
// halfway point of their last digit take a shorter way by whole numbers,
// with the same result); a value that is not finite goes through printf
// itself. Each returns the end of what it wrote.
#pragma once

#include <charconv>  // to_chars: correctly rounded fixed-point text
#include <cmath>     // isfinite, fabs, floor, signbit
#include <cstdint>   // uint64_t
#include <cstdio>    // snprintf: the text of inf and nan
#include <cstring>   // memcpy, memset, strlen

namespace format {

// Room for the widest fixed-point double ("-" and 309 digits) with the
// largest precision used, and then some.
constexpr int FIXED_CHARS = 330;

inline char* padded(char* out, const char* text, int length, int width, bool left) {
    int blanks = width > length ? width - length : 0;
    if (!left) {
        std::memset(out, ' ', static_cast<size_t>(blanks));
        out += blanks;
    }
    std::memcpy(out, text, static_cast<size_t>(length));
    out += length;
    if (left) {
        std::memset(out, ' ', static_cast<size_t>(blanks));
        out += blanks;
    }
    return out;
}

// Decimal digits of `digits`, at least `least` of them, into text from its
// end backwards; returns the first.
inline char* digitsBackwards(char* end, uint64_t digits, int least) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + digits % 10);
        digits /= 10;
        --least;
    } while (digits != 0 || least > 0);
    return p;
}

// The usual field, by whole numbers: x = |value| * 10^precision is formed
// in one rounded multiplication. Below 2^52 every k + 1/2 is a double, and
// rounding to the nearest double never passes a double, so the rounded x
// lies on the same side of each halfway point as the exact product, or on
// it. Off a halfway point, x therefore rounds to the same whole number as
// the exact product: the correctly rounded text. On one (and for large
// values) false, and to_chars decides.
inline bool fixedByWholeNumbers(char* text, int& length, double value, int precision) {
    static const double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    if (precision < 0 || precision > 10) return false;
    const double x = std::fabs(value) * POWERS[precision];
    if (!(x < 1e15)) return false;
    const double whole = std::floor(x);
    const double fraction = x - whole;  // exact below 2^52
    if (fraction == 0.5) return false;
    const uint64_t digits = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* p = end;
    if (precision > 0) {
        uint64_t scale = 1;
        for (int k = 0; k < precision; ++k) scale *= 10;
        p = digitsBackwards(p, digits % scale, precision);
        *--p = '.';
        p = digitsBackwards(p, digits / scale, 1);
    } else {
        p = digitsBackwards(p, digits, 1);
    }
    if (std::signbit(value)) *--p = '-';
    length = static_cast<int>(end - p);
    std::memcpy(text, p, static_cast<size_t>(length));
    return true;
}

// printf("%<width>.<precision>f", value); precision at most 10.
inline char* fixed(char* out, double value, int width, int precision) {
    char text[FIXED_CHARS];
    int length;
    if (fixedByWholeNumbers(text, length, value, precision)) {
        // the usual case
    } else if (std::isfinite(value)) {
        length = static_cast<int>(
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision).ptr - text);
    } else {
        length = std::snprintf(text, sizeof text, "%.*f", precision, value);
    }
    return padded(out, text, length, width, false);
}

// printf("%<width>d", value).
inline char* integer(char* out, long long value, int width) {
    char text[24];
    int length = static_cast<int>(std::to_chars(text, text + sizeof text, value).ptr - text);
    return padded(out, text, length, width, false);
}

// printf("%-<width>s", text): left-aligned, never cut.
inline char* left(char* out, const char* text, int width) {
    return padded(out, text, static_cast<int>(std::strlen(text)), width, true);
}

inline char* literal(char* out, const char* text) {
    size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

}  // namespace format
