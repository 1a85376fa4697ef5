// The one way the tests and the driver make a folder to work in. Without
// X: the unit tests use it too.
#pragma once

#include "error.h"

#include <string>

namespace driver {

// A folder of its own, removed with everything in it when the object goes.
// Made by mkdtemp (mode 0700, a name nobody had) in $TMPDIR, else /tmp, and
// named after the program that made it ("e2e-tests-Xa81bQ"), so that one
// left behind by a killed run says whose it was. Its removal works however
// deep the tree (past PATH_MAX: each step is taken from the folder above,
// never by a whole path) and whatever folders in it a test made read-only.
class scratch_folder {
  public:
    // Throws driver::error when the folder cannot be made.
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;

    const std::string &path() const { return path_; }
    // `name` in the folder.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Removes it now, for a caller that checks: "" when all of it went,
    // else the first thing that stayed and why. The destructor does the
    // same and says nothing.
    std::string remove();

  private:
    std::string path_; // "" once removed
};

// Makes folders of 200 characters, 24 inside one another, in `folder`: a
// path of 4,800 characters, more than PATH_MAX, each step made from the
// folder above. Gives the deepest, open (the caller closes it), or -1 with
// errno set.
int make_deeper_than_path_max(const std::string &folder);

} // namespace driver
