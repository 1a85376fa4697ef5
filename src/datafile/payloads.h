// The payload of each type the loader parses, checked as the loader reads it
// and charged at what the loader makes of it (loader_cost.h). Each consumes
// what it checks; the walk makes sure nothing is left over.
#pragma once

#include "datafile/reader.h"
#include "datafile/walk.h"

void check_bitmap(walk_state &state, byte_reader &payload);          // "BMP "
void check_compiled_sprite(walk_state &state, byte_reader &payload); // "CMP ", "XCMP"
void check_rle_sprite(walk_state &state, byte_reader &payload);      // "RLE "
void check_font(walk_state &state, byte_reader &payload);            // "FONT"
void check_sample(walk_state &state, byte_reader &payload);          // "SAMP"
void check_midi(walk_state &state, byte_reader &payload);            // "MIDI"
