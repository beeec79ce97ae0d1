// Text of the fixed-format fields of both files, written into a caller's
// buffer: each gives exactly what the C library's printf writes for the same
// conversion ("%W.Pf", "%Wd", "%-Ws", "%Ws"), without parsing a format
// string. Fixed-point numbers come from std::to_chars, which rounds the
// exact binary value correctly, as glibc's printf does; a value that is not
// finite goes through printf itself. Each returns the end of what it wrote.
#pragma once

#include <charconv>  // to_chars: correctly rounded fixed-point text
#include <cmath>     // isfinite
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

// printf("%<width>.<precision>f", value); precision at most 10.
inline char* fixed(char* out, double value, int width, int precision) {
    char text[FIXED_CHARS];
    int length;
    if (std::isfinite(value)) {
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
