// A Wayland desktop of its own, as most Linux desktops now are: weston on its
// headless backend, with Xwayland serving X programs, started and stopped by
// its owner.
#pragma once

#include "driver.h"

#include <string>

namespace driver {

// weston (headless backend, its own Wayland socket in a private
// XDG_RUNTIME_DIR) with its Xwayland. weston picks the X display itself:
// the lowest number with no lock file in /tmp and no listening socket. So
// that this is never :0 or a display someone else uses, weston runs in a
// mount namespace of its own (unshare(1); as root, or through a user
// namespace otherwise) where /tmp is a private folder in which the lock
// files of 0 up to a number picked at random from 100 up are already taken,
// and /tmp/.X11-unix is the real one. Its X clients reach the display
// through its abstract socket as usual. weston starts Xwayland when the
// first X client connects.
class wayland_display : public x_server {
  public:
    wayland_display(int width = 1024, int height = 768, double timeout_s = 30);
    ~wayland_display() override;
    wayland_display(const wayland_display &) = delete;
    wayland_display &operator=(const wayland_display &) = delete;

    // The X display weston serves, ":N" with N at least 100.
    const std::string &name() const override { return name_; }
    // weston's log so far, with Xwayland's messages.
    std::string log() const;

  private:
    // The private /tmp, the runtime folder and the log. Declared before
    // weston_, so that it goes after weston has ended.
    scratch_folder folder_;
    process weston_;
    bool stopped_ = false;
    std::string name_;
    // Ends weston and everything it started.
    void stop();
};

} // namespace driver
