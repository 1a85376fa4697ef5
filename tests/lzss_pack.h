// Packing with Allegro's LZSS, for files made by tests and the fuzz
// generator: literals, and for runs of one byte references to the byte
// before, so that large even pictures pack small.
#pragma once

#include <vector>

std::vector<unsigned char> lzss_pack(const std::vector<unsigned char> &data);
