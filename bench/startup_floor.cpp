// The floor for the painter's start-up: the least an X program does to show
// what the painter's first frame shows. It opens the display, maps an
// 800 x 600 window, fills 40 x 40 pixels at its top-left corner but the
// corner pixel itself, which block 0 leaves transparent, once the window can
// be drawn on, and waits to be ended. Bare Xlib, no library, no
// keyboard, no timer, no data file.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int WIDTH = 800, HEIGHT = 600, FILLED = 40;

} // namespace

int main() {
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "startup-floor: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, WIDTH, HEIGHT, 0,
                                         BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, w, "startup-floor");
    XSelectInput(d, w, ExposureMask);
    XMapWindow(d, w);
    // What is drawn before the window is mapped is lost: wait until the
    // server says it can be seen.
    XEvent event;
    do
        XNextEvent(d, &event);
    while (event.type != Expose);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, screen));
    XFillRectangle(d, w, gc, 0, 0, FILLED, FILLED);
    XSetForeground(d, gc, BlackPixel(d, screen));
    XDrawPoint(d, w, gc, 0, 0);
    XSync(d, False);
    // Shown; the measurement ends the process.
    for (;;)
        pause();
}
