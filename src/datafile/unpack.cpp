/*
 * Turns LZSS codes into bytes one whole code at a time, only as far as the caller asks. Each byte
 * goes both to the output and into the ring that later references copy from. The state between
 * calls lives in the unpacker, while the allowance belongs to the caller and is drawn down through
 * a pointer.
 */
#include "datafile/unpack.h"

#include <string>
#include <utility>

namespace {

constexpr unsigned SHORTEST = 3; // a reference's length is 3 + its four bits

[[noreturn]] void fail_unpacking(const lzss_unpacker &u, std::string what) {
    throw check_failure{refusal_kind::damaged, std::move(what), u.whole_file};
}

void put(lzss_unpacker &u, unsigned char c) {
    u.out->push_back(u.ring[u.slot] = c);
    u.slot = (u.slot + 1) % LZSS_RING;
    u.written++;
}

void unpack_one_code(lzss_unpacker &u) {
    if (u.codes_left == 0) {
        u.flags = *u.next++;
        u.codes_left = 8;
        if (u.next == u.end)
            fail_unpacking(u, words("compressed data ends after a flag byte, without a code"));
    }
    const bool literal = u.flags & 1;
    u.flags >>= 1;
    u.codes_left--;
    if (literal) {
        if (*u.allowance == 0)
            throw u.too_much;
        --*u.allowance;
        put(u, *u.next++);
        return;
    }
    if (u.end - u.next < 2)
        fail_unpacking(u, words("compressed data ends inside a code"));
    // Twelve bits of slot, four of length: bytes EE F3 (hex) give slot 0xFEE, which is 4078, and
    // length 3 + 3 = 6.
    const unsigned from = u.next[0] | (u.next[1] & 0xF0) << 4;
    const unsigned length = (u.next[1] & 0x0F) + SHORTEST;
    u.next += 2;
    if (length > *u.allowance)
        throw u.too_much;
    // Slots from 4078 on hold nothing until the output reaches them.
    const unsigned first_written = LZSS_RING - LZSS_LONGEST;
    if (from >= first_written && from - first_written >= u.written)
        fail_unpacking(u, words("compressed data refers to bytes it never wrote"));
    *u.allowance -= length;
    // Byte by byte, since a reference may overlap its own output: starting one slot behind the
    // write position, it repeats the last byte length times.
    for (unsigned k = 0; k < length; k++)
        put(u, u.ring[(from + k) % LZSS_RING]);
}

} // namespace

lzss_unpacker start_unpacking(const unsigned char *codes, std::size_t size,
                              std::vector<unsigned char> &out, std::size_t &allowance,
                              check_failure too_much, bool whole_file) {
    lzss_unpacker u{};
    u.next = codes;
    u.end = codes + size;
    u.out = &out;
    u.allowance = &allowance;
    u.too_much = std::move(too_much);
    u.too_much.of_whole_file = whole_file;
    u.whole_file = whole_file;
    // The zeroed codes_left makes the first byte read a flag byte.
    u.slot = LZSS_RING - LZSS_LONGEST;
    return u;
}

// Counts bytes already in the output too, and may overshoot by up to 17, when a reference of 18
// starts one byte short.
void unpack_until(lzss_unpacker &u, std::size_t want) {
    while (u.out->size() < want && u.next < u.end)
        unpack_one_code(u);
}
