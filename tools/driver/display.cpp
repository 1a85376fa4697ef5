// One connection to an X display: finding the painter's window, keys
// through XTest, pixels through XGetImage (MIT-SHM when it can).
#include "driver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/ipc.h>
#include <sys/shm.h>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h> // the connection's resource mask
#undef min
#undef max

namespace driver {

namespace {

// Windows come and go while we look at them (the painter starts and ends on
// its own); a request on a window that has just gone is not a reason to
// stop, so X errors are counted here instead of ending the process.
int x_errors = 0;
// Xlib calls this while it reads from the connection, so an error surfaces only at the next round
// trip after the bad request. The count never goes back to zero. Code that wants to know whether
// its own request failed saves x_errors first, makes the server answer, and compares.
int ignore_x_error(Display *, XErrorEvent *) {
    x_errors++;
    return 0;
}

// Deleter that lets a unique_ptr own memory handed out by Xlib, which must go back through XFree
// and not delete.
struct x_free {
    void operator()(void *p) const {
        if (p)
            XFree(p);
    }
};

} // namespace

// A System V shared memory segment mapped both here and in the X server. The constructor does not
// report failure itself: it stops early and leaves attached false, so callers must test that.
// info.shmaddr stays null until the local mapping succeeds, which tells the destructor what there
// is to undo.
struct display::shm_segment {
    Display *dpy;
    XShmSegmentInfo info{};
    size_t size = 0;
    bool attached = false;
    shm_segment(Display *d, size_t bytes) : dpy(d), size(bytes) {
        info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info.shmid < 0)
            return;
        void *addr = shmat(info.shmid, nullptr, 0);
        // Removed now, freed when the last user detaches.
        shmctl(info.shmid, IPC_RMID, nullptr);
        // shmat signals failure with the address -1, not null. Leaving here keeps info.shmaddr
        // null, so the destructor does not detach something that was never mapped.
        if (addr == reinterpret_cast<void *>(-1))
            return;
        info.shmaddr = static_cast<char *>(addr);
        info.readOnly = False;
        // XShmAttach only queues the request; a refusal comes back later as an X error. XSync
        // forces the server's verdict, and an unchanged count means it has the segment.
        const int errors_before = x_errors;
        if (XShmAttach(dpy, &info)) {
            XSync(dpy, False);
            attached = x_errors == errors_before;
        }
    }
    // The server lets go first, and XSync waits until it has, before the local mapping disappears.
    // Both calls need an open connection, so a segment must be destroyed before its display is
    // closed.
    ~shm_segment() {
        if (attached) {
            XShmDetach(dpy, &info);
            XSync(dpy, False);
        }
        if (info.shmaddr)
            shmdt(info.shmaddr);
    }
};

// The error handler belongs to the whole process, not to this connection. An empty name becomes
// null, which makes XOpenDisplay fall back to the DISPLAY variable.
display::display(const std::string &name) {
    XSetErrorHandler(ignore_x_error);
    const char *which = name.empty() ? nullptr : name.c_str();
    dpy_ = XOpenDisplay(which);
    if (!dpy_) {
        const char *shown = which ? which : std::getenv("DISPLAY");
        throw error(std::string("cannot open the X display ") +
                    (shown && *shown ? shown : "(DISPLAY is not set)"));
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed by hand here.
        XCloseDisplay(dpy_);
        throw error("the X display has no XTest extension");
    }
    // The server gives every client the same mask for the low, per-client
    // bits of its resource ids; the bits above it tell the clients apart.
    resource_mask_ = reinterpret_cast<_XDisplay *>(dpy_)->resource_mask;
    // Unset, empty and "0" leave shared memory on; another value, such as "1", turns it off. The
    // query only proves that the extension exists: whether the server can reach our memory is
    // learned at the first attach, in capture().
    const char *no_shm = std::getenv("PAINTER_DRIVER_NO_SHM");
    shm_usable_ = XShmQueryExtension(dpy_) && !(no_shm && *no_shm && std::string(no_shm) != "0");
}

// The order matters: releasing keys and detaching the segment both send requests, so the
// connection closes last.
display::~display() {
    if (dpy_) {
        release_all();
        shm_.reset();
        XCloseDisplay(dpy_);
    }
}

// Lists the windows below the root, without the root itself. A window's children are appended
// together when it is visited: with A and B under the root and A1 inside A, the result is A, B,
// A1. A window that vanishes before its visit is skipped as a parent, but its id stays in the
// list, so callers must cope with dead ids.
std::vector<Window> display::all_windows() const {
    std::vector<Window> found;
    std::vector<Window> todo{DefaultRootWindow(dpy_)};
    while (!todo.empty()) {
        Window w = todo.back();
        todo.pop_back();
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &count))
            continue;
        // Children come bottom to top; visit them in that order, parents
        // before their children.
        for (unsigned i = count; i-- > 0;)
            todo.push_back(children[i]);
        for (unsigned i = 0; i < count; i++)
            found.push_back(children[i]);
        if (children)
            XFree(children);
    }
    return found;
}

// The title must match exactly. When several windows share it, the first in all_windows() order
// wins, so a parent is preferred to its own descendants. Returns 0 if there is none.
Window display::find_titled(const std::string &title) const {
    for (Window w : all_windows()) {
        char *name = nullptr;
        if (XFetchName(dpy_, w, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match)
                return w;
        }
    }
    return 0;
}

// Windows without a name are left out. One without a class hint keeps an empty class, and one that
// dies during the look is listed as not viewable.
std::vector<display::titled_window> display::titled_windows() const {
    std::vector<titled_window> found;
    for (Window w : all_windows()) {
        char *name = nullptr;
        if (!XFetchName(dpy_, w, &name) || !name)
            continue;
        titled_window t{w, name, "", false};
        XFree(name);
        XClassHint hint{};
        if (XGetClassHint(dpy_, w, &hint)) {
            if (hint.res_class)
                t.wm_class = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XWindowAttributes a;
        t.viewable = XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
        found.push_back(t);
    }
    return found;
}

// The deadline is tested after a look, so even a timeout of 0 looks once. The class test keeps a
// painter window with the same title from being taken for the dialog.
Window display::wait_dialog(double timeout_s, const std::string &title) const {
    const double deadline = now_ms() + timeout_s * 1000;
    for (;;) {
        for (const titled_window &t : titled_windows())
            if (t.viewable && t.title == title && t.wm_class != PAINTER_CLASS)
                return t.id;
        if (now_ms() > deadline) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeout_s);
            throw error(std::string("no dialog titled \"") + title + "\" within " + seconds + " s");
        }
        sleep_ms(10);
    }
}

// The server refuses focus to a window that is not viewable. That error is merely counted, so the
// caller gets no sign of it.
void display::focus(Window window) const {
    XSetInputFocus(dpy_, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

// Finds the largest viewable window of the client that owns the titled one, since the picture may
// be in a different window from the title. With a mask of 0x1fffff, title window 0x2a00007 gives
// client 0x2a00000, so 0x2a00010 qualifies and 0x2c00001 does not.
Window display::find_picture(const std::string &title) const {
    const Window titled = find_titled(title);
    if (!titled)
        return 0;
    const unsigned long client = titled & ~resource_mask_;
    Window best = 0;
    long best_area = 0;
    for (Window w : all_windows()) {
        if ((w & ~resource_mask_) != client)
            continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable)
            continue;
        const long area = static_cast<long>(a.width) * a.height;
        // Ties go to the later window, which is the inner one.
        if (area >= best_area && area > 0) {
            best = w;
            best_area = area;
        }
    }
    return best;
}

Window display::first_frame_now(const std::string &title, std::string *why,
                                const image *block) const {
    // The reasons are worked out only when asked for: the start-up
    // benchmark polls this every millisecond.
    std::string fault;
    if (Window w = find_picture(title)) {
        // The window can close or be unmapped between the lookup and the capture. capture() then
        // throws, and here that is just one more reason for having no frame yet.
        try {
            fault = first_frame_fault(capture(w), block);
            if (fault.empty())
                return w;
            fault = "the window does not show a first frame: " + fault;
        } catch (const error &e) {
            fault = e.what();
        }
    } else if (why) {
        fault = find_titled(title) ? "the window titled \"" + title + "\" is not viewable"
                                   : "no window titled \"" + title + "\"";
    }
    if (why)
        *why = fault;
    return 0;
}

// Each round starts with a fresh reason, so the timeout message describes the last look and not an
// earlier one.
Window display::wait_first_frame(double timeout_s, const std::string &title,
                                 const image *block) const {
    const double deadline = now_ms() + timeout_s * 1000;
    for (;;) {
        std::string why;
        if (Window w = first_frame_now(title, &why, block))
            return w;
        if (now_ms() > deadline) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeout_s);
            throw error(std::string("no first frame within ") + seconds + " s: " + why);
        }
        sleep_ms(10);
    }
}

// Turns a key name into a keycode or throws. Names without the prefix are X keysym names, such as
// "Left". Modifiers are not considered: on a usual layout "a" and "A" give the same key, and Shift
// must be sent separately.
unsigned display::keycode(const std::string &key) const {
    // "keycode:N" names the physical key itself, whatever the layout puts
    // on it.
    static const std::string physical = "keycode:";
    if (key.rfind(physical, 0) == 0) {
        const std::string digits = key.substr(physical.size());
        int min_code = 0, max_code = 0;
        XDisplayKeycodes(dpy_, &min_code, &max_code);
        char *end = nullptr;
        const long code = std::strtol(digits.c_str(), &end, 10);
        // "keycode:38" passes if 38 is in the display's range. "keycode:" has no digits, and
        // "keycode:38x" stops at the x, so both are refused. A number too big for long is clamped
        // by strtol and fails the range test.
        if (digits.empty() || *end || code < min_code || code > max_code)
            throw error("no key \"" + key + "\" on this display's keyboard (keycodes " +
                        std::to_string(min_code) + " to " + std::to_string(max_code) + ")");
        return static_cast<unsigned>(code);
    }
    const KeySym sym = XStringToKeysym(key.c_str());
    if (sym == NoSymbol)
        throw error("unknown key \"" + key + "\"");
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (!code)
        throw error("no key on this display's keyboard gives \"" + key + "\"");
    return code;
}

// Gives the name of the key's first symbol, the one without modifiers, or an empty string if it
// has none.
std::string display::symbol(unsigned code) const {
    // Asked of the server, not Xlib's copy of the mapping, which a layout
    // changed since this connection opened would leave stale.
    int per_key = 0;
    std::unique_ptr<KeySym, x_free> syms(
        XGetKeyboardMapping(dpy_, static_cast<KeyCode>(code), 1, &per_key));
    if (!syms || per_key < 1 || syms.get()[0] == NoSymbol)
        return "";
    const char *name = XKeysymToString(syms.get()[0]);
    return name ? name : "";
}

// Only queues the event, so callers follow with XSync. held_ records what is down for
// release_all(); pressing a held key again still leaves one entry.
void display::fake_key(unsigned code, bool down) const {
    XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
    if (down)
        held_[code] = true;
    else
        held_.erase(code);
}

void display::key_down(const std::string &key) const {
    keys_down({key});
}
void display::key_up(const std::string &key) const {
    keys_up({key});
}

void display::keys_down(const std::vector<std::string> &keys) const {
    send_keys(keys, true);
}
void display::keys_up(const std::vector<std::string> &keys) const {
    send_keys(keys, false);
}

// Keys move in the order given, for release as well as for press, and one XSync after the last
// pushes them out together.
void display::send_keys(const std::vector<std::string> &keys, bool down) const {
    // Every name is looked up before any key moves, so a bad name sends nothing.
    std::vector<unsigned> codes;
    for (const auto &k : keys)
        codes.push_back(keycode(k));
    for (unsigned c : codes)
        fake_key(c, down);
    XSync(dpy_, False);
}

// The clock starts once the server has processed the press and stops once it has processed the
// release. The result is therefore the time really held, which can exceed the ms asked for.
double display::hold(const std::string &key, double ms) const {
    const unsigned code = keycode(key);
    fake_key(code, true);
    XSync(dpy_, False);
    const double start = now_ms();
    sleep_ms(ms);
    fake_key(code, false);
    XSync(dpy_, False);
    return now_ms() - start;
}

void display::release_all() const {
    if (held_.empty())
        return;
    // erase() hands back the next entry, which keeps the loop valid while held_ is being emptied.
    for (auto it = held_.begin(); it != held_.end();) {
        XTestFakeKeyEvent(dpy_, it->first, False, CurrentTime);
        it = held_.erase(it);
    }
    XSync(dpy_, False);
}

// Window 0 means the root. A width or height of 0 or less reaches to the far edge: in a window 640
// wide, x = 40 and w = 0 give 600. A rectangle that sticks out is refused, not clipped. Pixels
// come back as raw values, row by row without padding, along with the masks needed to split them.
image display::capture(Window window, int x, int y, int w, int h) const {
    if (!window)
        window = DefaultRootWindow(dpy_);
    XWindowAttributes a;
    const int errors_before = x_errors;
    if (!XGetWindowAttributes(dpy_, window, &a) || x_errors != errors_before)
        throw error("cannot capture: the window is gone");
    if (w <= 0)
        w = a.width - x;
    if (h <= 0)
        h = a.height - y;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > a.width || y + h > a.height)
        throw error("cannot capture: the rectangle is outside the window");
    struct destroy {
        void operator()(XImage *i) const { XDestroyImage(i); }
    };
    std::unique_ptr<XImage, destroy> xi;
    if (shm_usable_) {
        // A segment large enough for the rectangle at 4 bytes a pixel.
        const size_t bytes = static_cast<size_t>(w) * h * 4 + 4096;
        // The segment is kept between captures and replaced only when too small. The minimum is
        // 1924096 bytes, so a 640x480 capture followed by an 800x600 one uses the same segment.
        if (!shm_ || shm_->size < bytes) {
            shm_.reset();
            shm_ =
                std::make_unique<shm_segment>(dpy_, std::max<size_t>(bytes, 800 * 600 * 4 + 4096));
        }
        if (shm_->attached) {
            XImage *header = XShmCreateImage(dpy_, a.visual, static_cast<unsigned>(a.depth),
                                             ZPixmap, shm_->info.shmaddr, &shm_->info,
                                             static_cast<unsigned>(w), static_cast<unsigned>(h));
            // The row length is Xlib's choice and may include padding, so the real size is checked
            // before the server writes into the segment.
            if (header && static_cast<size_t>(header->bytes_per_line) * h <= shm_->size) {
                const int errors_before = x_errors;
                if (XShmGetImage(dpy_, window, header, x, y, AllPlanes) &&
                    x_errors == errors_before) {
                    // Ownership passes to xi, and clearing header keeps the cleanup below from
                    // destroying the image. If the call failed instead, this capture falls back to
                    // XGetImage while shared memory stays enabled for the next.
                    xi.reset(header);
                    header = nullptr;
                }
            }
            if (header) {
                header->data = nullptr; // the segment is not XDestroyImage's to free
                XDestroyImage(header);
            }
        } else {
            shm_usable_ = false; // the server cannot reach our memory: plain XGetImage
            shm_.reset();
        }
    }
    // Must be noted before the fallback, which fills xi with an image that owns its data.
    const bool shared = static_cast<bool>(xi);
    if (!xi)
        xi.reset(XGetImage(dpy_, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                           AllPlanes, ZPixmap));
    if (!xi)
        throw error("cannot capture: XGetImage failed (is the window viewable?)");
    // An image made on the segment must not free it.
    struct release_header {
        std::unique_ptr<XImage, destroy> &image;
        bool shared;
        // Declared after xi, the guard is destroyed before it, so the data pointer is cleared
        // before XDestroyImage runs, even if an exception leaves the function.
        ~release_header() {
            if (shared && image)
                image->data = nullptr;
        }
    } release{xi, shared};

    image out;
    out.width = w;
    out.height = h;
    out.red_mask = static_cast<uint32_t>(xi->red_mask ? xi->red_mask : a.visual->red_mask);
    out.green_mask = static_cast<uint32_t>(xi->green_mask ? xi->green_mask : a.visual->green_mask);
    out.blue_mask = static_cast<uint32_t>(xi->blue_mask ? xi->blue_mask : a.visual->blue_mask);
    out.pixels.resize(static_cast<size_t>(w) * h);
    // The direct copies below are right only when the image has this machine's byte order.
    // Otherwise, and for other pixel sizes, XGetPixel does the conversion.
    const bool native =
        xi->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
    for (int row = 0; row < h; row++) {
        // Rows are stepped by bytes_per_line and not by width, because they may be padded: three
        // 16-bit pixels take 6 bytes but may occupy 8.
        const char *line = xi->data + static_cast<size_t>(row) * xi->bytes_per_line;
        uint32_t *dest = &out.pixels[static_cast<size_t>(row) * w];
        if (native && xi->bits_per_pixel == 16) {
            for (int col = 0; col < w; col++) {
                uint16_t v;
                std::memcpy(&v, line + 2 * col, 2);
                dest[col] = v;
            }
        } else if (native && xi->bits_per_pixel == 32) {
            // At depth 24 the top byte of each 32-bit pixel carries no colour, so 0xFF336699
            // becomes 0x336699 and equal colours compare equal. Depth 32 is handled apart because
            // shifting a 32-bit value by 32 is undefined.
            const uint32_t keep =
                static_cast<uint32_t>(xi->depth >= 32 ? 0xFFFFFFFFu : ((1u << xi->depth) - 1));
            for (int col = 0; col < w; col++) {
                uint32_t v;
                std::memcpy(&v, line + 4 * col, 4);
                dest[col] = v & keep;
            }
        } else {
            for (int col = 0; col < w; col++)
                dest[col] = static_cast<uint32_t>(XGetPixel(xi.get(), col, row));
        }
    }
    return out;
}

// Asks the window's program to close it, as a window manager's close button does. XSync ensures
// that the server has taken the message, not that the program has acted on it.
void display::send_close_request(Window window) const {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window, False, NoEventMask, &e);
    XSync(dpy_, False);
}

} // namespace driver
