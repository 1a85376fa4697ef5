// Writing the numbers of a data file by hand, for files the tests and the
// fuzz generator make that dat would not write: big-endian for the
// structure (as the loader's pack_mget*), little-endian for pixel and run
// data (pack_iget*).
#pragma once

#include <cstdint>
#include <vector>

using bytes = std::vector<unsigned char>;

inline void m16(bytes &b, unsigned v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}
inline void m32(bytes &b, std::uint32_t v) {
    m16(b, v >> 16);
    m16(b, v & 0xFFFF);
}
inline void i16(bytes &b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void i32(bytes &b, std::uint32_t v) {
    i16(b, v & 0xFFFF);
    i16(b, v >> 16);
}
inline void append(bytes &b, const bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
}
