// block-painter-blocks play FILE...: the painter, playing a block file or
// one to eight pictures at once, from a private folder of its own.
#pragma once

#include <string>
#include <vector>

// Plays the files among `arguments` (what follows "play" on the command line;
// "--" ends the options, of which there are none) as the manual page says
// and gives the exit code: the painter's own, or play's when it did not get
// as far as the painter. The Allegro library must be started (for BMP and
// the block file's check).
int play(const std::vector<std::string> &arguments);
