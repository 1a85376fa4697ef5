#include "blocks.h"

#include "config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

DATAFILE *block_set = nullptr;
int block_index = 0;
BITMAP *current_block = nullptr;
int cursor_x = 0;
int cursor_y = 0;

namespace {

// A data-file type is four ASCII characters packed big-endian ("BMP ").
std::string type_name(int type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((type >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string problem(const char *filename, const std::string &what) {
    return std::string("\"") + filename + "\": " + what;
}

} // namespace

DATAFILE *load_block_set(const char *filename, std::string &error) {
    // The loader says only "failed"; opening the file first tells a missing
    // or unreadable file apart from one that is not a data file.
    std::FILE *probe = std::fopen(filename, "rb");
    if (!probe) {
        error = problem(filename, std::strerror(errno));
        return nullptr;
    }
    std::fclose(probe);

    DATAFILE *set = load_datafile(filename);
    if (!set) {
        error = problem(filename, "not a readable data file");
        return nullptr;
    }

    int count = 0;
    while (set[count].type != DAT_END)
        count++;
    if (count < BLOCK_COUNT) {
        error = problem(filename, "holds " + std::to_string(count) +
                                      (count == 1 ? " object" : " objects") + ", needs at least " +
                                      std::to_string(BLOCK_COUNT) + " bitmaps");
        unload_datafile(set);
        return nullptr;
    }
    for (int i = 0; i < BLOCK_COUNT; i++) {
        if (set[i].type != DAT_BITMAP) {
            error = problem(filename, "object " + std::to_string(i) + " is of type \"" +
                                          type_name(set[i].type) + "\", not a bitmap");
            unload_datafile(set);
            return nullptr;
        }
    }
    return set;
}

void reset_cursor() {
    block_index = 0;
    current_block = static_cast<BITMAP *>(block_set[0].dat);
    cursor_x = 0;
    cursor_y = 0;
}

void select_block() {
    if (key[KEY_EQUALS]) {
        block_index++;
        if (block_index > BLOCK_COUNT - 1)
            block_index = 0;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
    if (key[KEY_MINUS]) {
        block_index--;
        if (block_index < 0)
            block_index = BLOCK_COUNT - 1;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
}

void move_cursor() {
    if (key[KEY_UP])
        cursor_y -= CURSOR_STEP;
    if (key[KEY_DOWN])
        cursor_y += CURSOR_STEP;
    if (key[KEY_LEFT])
        cursor_x -= CURSOR_STEP;
    if (key[KEY_RIGHT])
        cursor_x += CURSOR_STEP;
}

void draw_cursor(BITMAP *dest) {
    draw_sprite(dest, current_block, cursor_x, cursor_y);
}
