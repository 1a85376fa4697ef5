#include "lzss_pack.h"

std::vector<unsigned char> lzss_pack(const std::vector<unsigned char> &data) {
    // The ring is 4096 bytes, written from slot 4078 on; a reference is 3 to
    // 18 bytes from a slot, copied byte by byte, so a reference to the slot
    // just written repeats its byte.
    constexpr unsigned RING = 4096, LONGEST = 18, SHORTEST = 3;
    std::vector<unsigned char> out;
    unsigned r = RING - LONGEST;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::size_t flags = out.size();
        out.push_back(0);
        for (int code = 0; code < 8 && i < data.size(); code++) {
            std::size_t run = 0;
            while (i > 0 && run < LONGEST && i + run < data.size() && data[i + run] == data[i - 1])
                run++;
            if (run >= SHORTEST) {
                const unsigned from = (r + RING - 1) % RING;
                out.push_back(from & 0xFF);
                out.push_back(((from >> 4) & 0xF0) | (run - SHORTEST));
                i += run;
                r = (r + run) % RING;
            } else {
                out[flags] |= 1 << code;
                out.push_back(data[i++]);
                r = (r + 1) % RING;
            }
        }
    }
    return out;
}
