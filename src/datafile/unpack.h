// Allegro's LZSS, unpacked as the library's lzss_read does it, on demand: a
// 4096-byte ring whose first 4078 slots start as zeros and which is written
// from slot 4078 on; each flag byte announces eight codes, each a literal
// byte (flag bit 1) or a two-byte reference to 3 .. 18 bytes already in the
// ring (flag bit 0). The codes must end on a whole code, and may refer only
// to slots already written.
#pragma once

#include "datafile/failure.h"

#include <cstddef>
#include <vector>

constexpr unsigned LZSS_RING = 4096, LZSS_LONGEST = 18;

struct lzss_unpacker {
    const unsigned char *next, *end; // the codes not read yet
    std::vector<unsigned char> *out; // where what they give is appended
    // How many more bytes may come out; one more fails with `too_much`.
    std::size_t *allowance;
    check_failure too_much;
    bool whole_file; // the codes are a whole packed file's (check_failure::of_whole_file)

    unsigned char ring[LZSS_RING];
    unsigned slot;       // the next ring slot written
    std::size_t written; // bytes written so far
    unsigned flags;      // of the codes left in the group
    int codes_left;      // in the group the last flag byte announced
};

// An unpacker of the `size` bytes of codes at `codes`.
lzss_unpacker start_unpacking(const unsigned char *codes, std::size_t size,
                              std::vector<unsigned char> &out, std::size_t &allowance,
                              check_failure too_much, bool whole_file);

// Unpacks whole codes until `out` holds `want` bytes or the codes end.
void unpack_until(lzss_unpacker &unpacker, std::size_t want);
