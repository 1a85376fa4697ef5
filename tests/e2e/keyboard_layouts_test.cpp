// "-" and "=" are the two keys right of "0" on the main row, whatever the
// keyboard layout prints on them; the other keys the painter reads work on
// any layout too, and a layout changed while the painter runs changes none
// of that.
#include "harness.h"

#include <allegro.h> // the key codes

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {
namespace {

// The physical keys, by X keycode (AE11 and AE12, the two right of "0").
const std::string PREVIOUS_KEY = "keycode:20";
const std::string NEXT_KEY = "keycode:21";
// The key right of "." on the bottom row (AB10): "/" on a US keyboard, "-"
// on a German one.
const std::string RIGHT_OF_FULL_STOP = "keycode:61";

struct layout {
    const char *layout, *variant; // as setxkbmap takes them; variant "" for none
    // What the layout prints on keycodes 20 and 21 (unshifted, X's names):
    // checked first, so that a layout which did not take cannot pass as one
    // that did.
    const char *on_previous, *on_next;
};

void PrintTo(const layout &l, std::ostream *out) {
    *out << l.layout << (*l.variant ? std::string("(") + l.variant + ")" : "");
}

std::string layout_name(const testing::TestParamInfo<layout> &info) {
    std::string name = info.param.layout;
    if (*info.param.variant)
        name += std::string("_") + info.param.variant;
    return name;
}

class layouts : public painter_test {
  protected:
    // Presses `key` (each time until the picture changes) until two presses
    // have each moved exactly one block in `direction` (+1 next, -1
    // previous). A press that changes nothing is a fault. One that a few
    // ticks saw (a busy machine, or ticks that piled up while the painter
    // was held up) moves further; a key that selected the other way would
    // move one block back each time, and never one forward.
    void expect_selects(const std::string &key, int direction, const std::string &what) {
        SCOPED_TRACE("pressing " + key + " (" + what + ")");
        int shown = block_at(settled(), 0, 0);
        ASSERT_GE(shown, 0) << "before the press the picture is not a block at (0, 0) over black";
        int one_block_moves = 0;
        std::string moves;
        for (int press = 0; press < 8 && one_block_moves < 2; press++) {
            const driver::image picture = step(key);
            ASSERT_FALSE(HasFailure()) << "the block did not change";
            const int b = block_at(picture, 0, 0);
            ASSERT_GE(b, 0) << "the picture is not a stored block at (0, 0) over black: "
                            << keep(picture, "select");
            if (b == (shown + direction + BLOCKS) % BLOCKS)
                one_block_moves++;
            moves += " " + std::to_string(shown) + "->" + std::to_string(b);
            shown = b;
        }
        EXPECT_EQ(one_block_moves, 2)
            << "not two moves to the " << (direction > 0 ? "next" : "previous")
            << " block in eight presses:" << moves;
    }
};

class keyboard_layouts : public layouts, public testing::WithParamInterface<layout> {};

TEST_P(keyboard_layouts, KeyRightOfZeroSelectsThePreviousBlockTheNextOneTheNextBlock) {
    const layout &l = GetParam();
    set_layout(l.layout, l.variant);
    ASSERT_FALSE(HasFatalFailure());
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(x->symbol(20), l.on_previous) << "the layout did not take";
    ASSERT_EQ(x->symbol(21), l.on_next) << "the layout did not take";

    expect_selects(NEXT_KEY, +1, std::string(l.on_next) + ", the second key right of 0");
    ASSERT_FALSE(HasFatalFailure());
    expect_selects(PREVIOUS_KEY, -1, std::string(l.on_previous) + ", the key right of 0");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(quit(), 0) << "Esc did not end the painter";
    EXPECT_EQ(painter.exit_code(), 0);
}

// The layouts where the key right of "0" prints "-" (us), where neither key
// prints "-" nor "=" (de, es, us dvorak), where only the second does (fr),
// and where the second prints "-" (be).
INSTANTIATE_TEST_SUITE_P(, keyboard_layouts,
                         testing::Values(layout{"us", "", "minus", "equal"},
                                         layout{"de", "", "ssharp", "dead_acute"},
                                         layout{"fr", "", "parenright", "equal"},
                                         layout{"es", "", "apostrophe", "exclamdown"},
                                         layout{"be", "", "parenright", "minus"},
                                         layout{"us", "dvorak", "bracketleft", "bracketright"}),
                         layout_name);

TEST_F(layouts, ArrowsSpaceAndEscWorkOnAFrenchKeyboard) {
    set_layout("fr");
    ASSERT_FALSE(HasFatalFailure());
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(x->symbol(24), "a") << "the layout did not take (AZERTY: \"a\" top left)";

    model m = walk_to(model{}, 9, 9); // right and down
    ASSERT_FALSE(HasFailure());
    m = walk_to(m, 3, 6); // left and up
    ASSERT_FALSE(HasFailure());
    m = stamp_and_leave(m);
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(quit(), 0) << "Esc did not end the painter";
    EXPECT_EQ(painter.exit_code(), 0);
}

TEST_F(layouts, LayoutChangedWhileRunningKeepsTheKeysRightOfZeroAsMinusAndEquals) {
    set_layout("us");
    ASSERT_FALSE(HasFatalFailure());
    start();
    ASSERT_FALSE(HasFatalFailure());
    expect_selects(PREVIOUS_KEY, -1, "minus on us");
    ASSERT_FALSE(HasFatalFailure());
    // On a US keyboard the key right of "." is "/", which the painter does
    // not read.
    const driver::image before = settled();
    x->hold(RIGHT_OF_FULL_STOP, 300); // nine ticks
    ASSERT_EQ(settled().pixels, before.pixels) << "\"/\" changed the picture";

    set_layout("de");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(x->symbol(20), "ssharp") << "the layout did not change";
    // The painter's library has read the new layout (it learns of it before
    // any key pressed after the change): the German "-" selects now.
    expect_selects(RIGHT_OF_FULL_STOP, -1, "minus on de");
    ASSERT_FALSE(HasFatalFailure());
    // And the two keys right of "0" are still "-" and "=".
    expect_selects(NEXT_KEY, +1, "dead_acute on de");
    ASSERT_FALSE(HasFatalFailure());
    expect_selects(PREVIOUS_KEY, -1, "ssharp on de");
}

TEST_F(layouts, OwnAllegroCfgMapsOtherKeysButNotTheTwoRightOfZero) {
    // A person's allegro.cfg, found through ALLEGRO, that makes "a"
    // (keycode 38 on a US keyboard) and the key right of "0" both "=".
    const std::string folder = scratch() + "/config";
    std::filesystem::create_directory(folder);
    const std::string equals = std::to_string(KEY_EQUALS);
    std::ofstream(folder + "/allegro.cfg")
        << "[xkeymap]\nkeycode38 = " + equals + "\nkeycode20 = " + equals + "\n";
    start_options o;
    o.env["ALLEGRO"] = folder;
    start(o);
    ASSERT_FALSE(HasFatalFailure());
    expect_selects("keycode:38", +1, "a, which allegro.cfg makes =");
    ASSERT_FALSE(HasFatalFailure());
    expect_selects(PREVIOUS_KEY, -1, "minus, which allegro.cfg would make =");
}

} // namespace
} // namespace e2e
