// The installer, block-painter-setup.exe, under wine: installed silently
// into the run's wine prefix for its user, read back (the folder, the Start
// menu entries from their .lnk files, the uninstall key), the painter
// started as its entry starts it, and uninstalled silently as the user's
// list of apps would, leaving the prefix as it found it; and both refusing,
// changing nothing, while the installed painter runs; its pages and entries
// in the user's Windows display language.
#include "wine_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string UNINSTALL_LIST = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string UNINSTALL_KEY = UNINSTALL_LIST + "\\block-painter";
const std::string PAINTER_ENTRY = "Block Painter.lnk";
const std::string PLAY_ENTRY = "Block Painter \u2013 play pictures.lnk";

// The languages a person may run the installer in (wine takes its display
// language from LANG), with what they read: the window's title (NSIS's
// translation) and the play entry's name, on the Start menu and the desktop.
struct language {
    std::string lang, caption, play_entry;
};
const language LANGUAGES[] = {
    {"", "Block Painter Setup", PLAY_ENTRY},
    {"de_DE.UTF-8", "Installation von Block Painter",
     "Block Painter \u2013 mit Bildern spielen.lnk"},
    {"fr_FR.UTF-8", "Installation de Block Painter",
     "Block Painter \u2013 jouer avec des images.lnk"},
    {"es_ES.UTF-8", "Instalaci\u00f3n de Block Painter",
     "Block Painter \u2013 jugar con im\u00e1genes.lnk"},
    {"pt_BR.UTF-8", "Instala\u00e7\u00e3o do Block Painter",
     "Block Painter \u2013 brincar com imagens.lnk"},
};

// What a Start menu entry (a shell link, .lnk) starts: the target's path,
// the working folder and the arguments, as Explorer reads them.
struct shortcut {
    std::string target, working_folder, arguments;
};

// Little-endian fields of a byte string; out of range reads as 0, which the
// parser takes for a damaged file.
struct bytes {
    const std::string &s;
    bool ok = true;
    uint32_t at(size_t offset, int size) {
        if (offset + size > s.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = size - 1; i >= 0; i--)
            v = v << 8 | static_cast<unsigned char>(s[offset + i]);
        return v;
    }
    // A NUL-ended string of single bytes at `offset`.
    std::string narrow(size_t offset) {
        const size_t end = s.find('\0', offset);
        if (offset >= s.size() || end == std::string::npos) {
            ok = false;
            return "";
        }
        return s.substr(offset, end - offset);
    }
};

// UTF-16 code units to UTF-8.
std::string utf8(const std::u16string &units) {
    std::string out;
    for (size_t i = 0; i < units.size(); i++) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The shell link format ([MS-SHLLINK]): a 76-byte header whose flags say
// which parts follow; the ID list (skipped); the link information, whose
// local base path and common suffix make the target's path; then counted
// strings: description, relative path, working folder, arguments, icon.
// Empty when the file is not a shell link or is cut short.
std::optional<shortcut> read_shortcut(const std::string &file) {
    bytes b{file};
    if (b.at(0, 4) != 0x4C || !b.ok)
        return std::nullopt;
    const uint32_t flags = b.at(20, 4);
    enum : uint32_t {
        ID_LIST = 1,
        LINK_INFO = 2,
        DESCRIPTION = 4,
        RELATIVE_PATH = 8,
        WORKING_FOLDER = 0x10,
        ARGUMENTS = 0x20,
        ICON = 0x40,
        UNICODE = 0x80
    };
    size_t at = 76;
    if (flags & ID_LIST)
        at += 2 + b.at(at, 2);
    shortcut link;
    if (flags & LINK_INFO) {
        const uint32_t size = b.at(at, 4);
        const uint32_t info_flags = b.at(at + 8, 4);
        if (info_flags & 1) // a volume and a local base path
            link.target = b.narrow(at + b.at(at + 16, 4)) + b.narrow(at + b.at(at + 24, 4));
        at += size;
    }
    auto counted = [&] {
        const uint32_t count = b.at(at, 2);
        at += 2;
        std::string text;
        if (flags & UNICODE) {
            std::u16string units;
            for (uint32_t i = 0; i < count; i++)
                units += char16_t(b.at(at + 2 * i, 2));
            at += 2 * count;
            text = utf8(units);
        } else {
            text = file.substr(std::min(at, file.size()), count);
            at += count;
        }
        // Some writers count a closing NUL.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    };
    if (flags & DESCRIPTION)
        counted();
    if (flags & RELATIVE_PATH)
        counted();
    if (flags & WORKING_FOLDER)
        link.working_folder = counted();
    if (flags & ARGUMENTS)
        link.arguments = counted();
    if (flags & ICON)
        counted();
    if (!b.ok || at > file.size())
        return std::nullopt;
    return link;
}

// The output of `wine reg query KEY`: value name to its type and data.
std::map<std::string, std::pair<std::string, std::string>>
registry_values(const std::string &query) {
    std::map<std::string, std::pair<std::string, std::string>> values;
    std::istringstream lines(query);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("    ", 0) != 0)
            continue;
        // "    NAME    TYPE    DATA"
        const size_t type_at = line.find("    REG_", 4);
        if (type_at == std::string::npos)
            continue;
        const size_t data_at = line.find("    ", type_at + 4);
        const std::string name = line.substr(4, type_at - 4);
        const std::string type = line.substr(
            type_at + 4, data_at == std::string::npos ? std::string::npos : data_at - type_at - 4);
        const std::string data = data_at == std::string::npos ? "" : line.substr(data_at + 4);
        values[name] = {type, data};
    }
    return values;
}

class installer : public wine_fixture {
  protected:
    struct outcome {
        int code = -1;
        std::string out;
        double ms = 0;
    };

    // A wine program run to its end in the run's prefix (at most
    // `timeout_s`), with what it wrote on stdout. Without a display, unless
    // wine's session already has the test's (a painter runs in it).
    outcome wine(std::vector<std::string> args, double timeout_s = 120) {
        driver::process::options o;
        o.argv = {"wine"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env_set = wine_environment();
        in_language(o);
        if (server)
            o.env_set["DISPLAY"] = server->name();
        else
            o.env_unset.push_back("DISPLAY"); // nothing of this shows a window
        o.stdout_path = scratch() + "/wine-stdout.txt";
        o.stderr_path = scratch() + "/wine-stderr.txt";
        driver::process p(o);
        outcome result;
        if (!p.wait(timeout_s)) {
            p.kill_and_wait();
            ADD_FAILURE() << "wine " << args[0] << " did not end within " << timeout_s << " s";
            return result;
        }
        result.code = p.exit_code();
        result.out = contents_of(o.stdout_path);
        result.ms = p.ended_ms() - p.started_ms();
        return result;
    }

    // A Windows path of the prefix as this machine names it.
    std::string unix_path(const std::string &windows) {
        driver::process::options o;
        o.argv = {"winepath", "-u", windows};
        o.env_set = wine_environment();
        o.env_unset = {"DISPLAY"};
        o.stdout_path = scratch() + "/winepath.txt";
        driver::process p(o);
        EXPECT_TRUE(p.wait(60)) << "winepath did not end";
        std::string path = contents_of(o.stdout_path);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        return path;
    }

    // The value of a variable of the prefix's user, as Windows names it.
    std::string windows_variable(const std::string &name) {
        std::string value = wine({"cmd", "/c", "echo", "%" + name + "%"}).out;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        return value;
    }

    // The language wine and its programs run in: LANG, or none (English)
    // when "", in C.UTF-8: wine in the C locale cannot name a file with a
    // letter outside ASCII, as the play entry's dash.
    std::string lang;
    void in_language(driver::process::options &o) const {
        o.env_unset.insert(o.env_unset.end(), LANGUAGE_OVER_LANG.begin(), LANGUAGE_OVER_LANG.end());
        o.env_set["LANG"] = lang.empty() ? "C.UTF-8" : lang;
    }

    std::string install_folder, start_menu, desktop; // as Windows names them
    std::string installed, entries, desktop_folder;  // the same on this machine

    void SetUp() override {
        ASSERT_TRUE(fs::exists(WINDOWS_SETUP))
            << WINDOWS_SETUP << " is missing: tools/windows/build.sh makes it";
        install_folder = windows_variable("LOCALAPPDATA") + "\\Programs\\block-painter";
        start_menu = windows_variable("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs";
        desktop = windows_variable("USERPROFILE") + "\\Desktop";
        installed = unix_path(install_folder);
        entries = unix_path(start_menu);
        desktop_folder = unix_path(desktop);
        ASSERT_FALSE(installed.empty() || entries.empty() || desktop_folder.empty())
            << "winepath named no folder";
        // The desktop entry must not reach this machine's own home folder.
        const fs::path prefix = fs::canonical(WINE_PREFIX);
        const fs::path where = fs::weakly_canonical(desktop_folder);
        ASSERT_EQ(where.string().rfind(prefix.string() + "/", 0), 0u)
            << "the Windows desktop " << desktop_folder << " leads out of the prefix, to " << where;
        ASSERT_FALSE(fs::exists(installed)) << "installed before the test: " << installed;
    }

    void TearDown() override {
        // A test that stopped half-way leaves the next one a prefix without
        // the program (and without a painter that keeps it installed).
        if (fs::exists(installed + "/uninstall.exe")) {
            stop_wine();
            uninstall();
        }
        wine_fixture::TearDown();
    }

    // The installed painter, started as its Start menu entry starts it
    // (read from the .lnk file) and as Explorer starts a program: `start`
    // gives it no standard handles, and waits. Returns once the first frame
    // shows, pixel for pixel.
    void start_installed_painter() {
        const auto link = read_shortcut(contents_of(entries + "/" + PAINTER_ENTRY));
        ASSERT_TRUE(link) << "not a shell link";
        // The installer ran with no display; wine's session ends with it, so
        // that the painter's session has the test's display.
        stop_wine();
        start_options o;
        o.program = "wine";
        o.args = {"start", "/wait", "/d", link->working_folder, link->target};
        o.copy_data = false;
        o.env = wine_environment();
        start(o);
    }

    // What the installation is: the folder's files and their bytes, its
    // folders (the catalogs'), the Start menu entries there are and the
    // uninstall key's values.
    std::string installation() {
        std::ostringstream is;
        std::set<std::string> names;
        if (fs::exists(installed))
            for (const auto &entry : fs::recursive_directory_iterator(installed))
                names.insert(fs::relative(entry.path(), installed).string());
        for (const std::string &name : names) {
            const std::string path = installed + "/" + name;
            if (fs::is_directory(path)) {
                is << name << " (folder)\n";
                continue;
            }
            const std::string bytes = contents_of(path);
            is << name << " " << bytes.size() << " " << std::hash<std::string>{}(bytes) << "\n";
        }
        for (const std::string &entry : {entries + "/" + PAINTER_ENTRY, entries + "/" + PLAY_ENTRY,
                                         desktop_folder + "/" + PLAY_ENTRY})
            is << entry << (fs::exists(entry) ? " is there\n" : " is gone\n");
        // On a busy machine wine's `reg` has ended without its answer while
        // the key was there (seen once): asked again before the key counts
        // as gone.
        outcome key = wine({"reg", "query", UNINSTALL_KEY});
        for (int again = 0; again < 2 && key.code != 0; again++)
            key = wine({"reg", "query", UNINSTALL_KEY});
        is << key.out;
        return is.str();
    }

    // Fails the test unless the installation stays `as_it_was` for
    // `quiet_ms`: an uninstaller that had handed its work to a copy of
    // itself would change it after its own end.
    void expect_unchanged(const std::string &as_it_was, double quiet_ms = 2000) {
        const double until = driver::now_ms() + quiet_ms;
        do {
            const std::string now = installation();
            if (now != as_it_was) {
                ADD_FAILURE() << "the installation changed; before:\n"
                              << as_it_was << "now:\n"
                              << now;
                return;
            }
            driver::sleep_ms(200);
        } while (driver::now_ms() < until);
    }

    // The files of the prefix's drive C:, relative to it (links not
    // followed: wine links the user's Documents and others to $HOME).
    std::set<std::string> drive_c() {
        std::set<std::string> files;
        const fs::path root = fs::path(WINE_PREFIX) / "drive_c";
        for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it)
            files.insert(fs::relative(it->path(), root).string());
        return files;
    }

    outcome install() {
        const outcome o = wine({WINDOWS_SETUP, "/S"});
        EXPECT_EQ(o.code, 0) << "the installer failed";
        return o;
    }

    // The uninstaller as the user's list of apps starts it, silently (the
    // key's QuietUninstallString, checked), to its end.
    outcome quiet_uninstaller() {
        const auto key = registry_values(wine({"reg", "query", UNINSTALL_KEY}).out);
        const auto quiet = key.find("QuietUninstallString");
        EXPECT_NE(quiet, key.end()) << "no QuietUninstallString";
        const std::string program = install_folder + "\\uninstall.exe";
        if (quiet != key.end()) {
            EXPECT_EQ(quiet->second.second, "\"" + program + "\" /S _?=" + install_folder);
        }
        return wine({program, "/S", "_?=" + install_folder});
    }

    // The uninstaller started as the list of apps starts it, silently; it
    // goes on in a copy of itself after the program started has returned,
    // so it is done when the folder and the entries are gone and wine's
    // processes have ended. Returns the milliseconds until then.
    double uninstall() {
        const double started = driver::now_ms();
        EXPECT_EQ(quiet_uninstaller().code, 0) << "the uninstaller failed";
        const double deadline = started + 60'000;
        while ((fs::exists(installed) || fs::exists(entries + "/" + PAINTER_ENTRY) ||
                fs::exists(entries + "/" + PLAY_ENTRY) ||
                fs::exists(desktop_folder + "/" + PLAY_ENTRY)) &&
               driver::now_ms() < deadline)
            driver::sleep_ms(20);
        const double gone = driver::now_ms() - started;
        std::system(("WINEPREFIX='" WINE_PREFIX "' timeout 60 wineserver -w"));
        return gone;
    }
};

TEST_F(installer, InstallsForTheUserWithItsEntriesAndKeyAndUninstallsLeavingNothing) {
    const std::set<std::string> before = drive_c();
    std::set<std::string> entries_before;
    for (const auto &entry : fs::directory_iterator(entries))
        entries_before.insert(entry.path().filename().string());
    const outcome list_before = wine({"reg", "query", UNINSTALL_LIST, "/s"});

    const outcome installing = install();
    ASSERT_EQ(installing.code, 0);
    RecordProperty("install_ms", std::to_string(installing.ms));

    // The ZIP's files (the catalogs among them, in their folders), as the
    // ZIP has them, and the uninstaller.
    const auto files_under = [](const std::string &root) {
        std::set<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                names.insert(fs::relative(entry.path(), root).string());
        return names;
    };
    std::set<std::string> expected = files_under(WINDOWS_FILES);
    EXPECT_EQ(expected.count("locale/de/LC_MESSAGES/block-painter.mo"), 1u)
        << "the ZIP holds no German catalog";
    expected.insert("uninstall.exe");
    const std::set<std::string> files = files_under(installed);
    uintmax_t bytes_installed = 0;
    for (const std::string &name : files) {
        bytes_installed += fs::file_size(installed + "/" + name);
        if (name != "uninstall.exe") {
            EXPECT_TRUE(contents_of(installed + "/" + name) ==
                        contents_of(WINDOWS_FILES "/" + name))
                << name << " is not the ZIP's";
        }
    }
    EXPECT_EQ(files, expected);

    // The Start menu entries: what they start, and where.
    std::set<std::string> made_entries;
    for (const auto &entry : fs::directory_iterator(entries))
        if (!entries_before.count(entry.path().filename().string()))
            made_entries.insert(entry.path().filename().string());
    EXPECT_EQ(made_entries, (std::set<std::string>{PAINTER_ENTRY, PLAY_ENTRY}));
    struct entry {
        std::string file, target;
    };
    // Silently as on the finish page, ticked: the play entry on the desktop.
    for (const entry &e : {entry{entries + "/" + PAINTER_ENTRY, "block-painter.exe"},
                           entry{entries + "/" + PLAY_ENTRY, "block-painter-blocks.exe"},
                           entry{desktop_folder + "/" + PLAY_ENTRY, "block-painter-blocks.exe"}}) {
        SCOPED_TRACE(e.file);
        const auto link = read_shortcut(contents_of(e.file));
        ASSERT_TRUE(link) << "not a shell link";
        EXPECT_EQ(link->target, install_folder + "\\" + e.target);
        // The painter reads Cubes.dat from its working folder.
        EXPECT_EQ(link->working_folder, install_folder);
        EXPECT_EQ(link->arguments, "");
    }

    // The uninstaller in the user's list of apps.
    const auto key = registry_values(wine({"reg", "query", UNINSTALL_KEY}).out);
    auto value = [&](const std::string &name) {
        const auto it = key.find(name);
        return it == key.end() ? std::pair<std::string, std::string>{} : it->second;
    };
    using typed = std::pair<std::string, std::string>;
    EXPECT_EQ(value("DisplayName"), typed("REG_SZ", "Block Painter"));
    EXPECT_EQ(value("DisplayVersion"), typed("REG_SZ", PROJECT_VERSION));
    EXPECT_EQ(value("Publisher"), typed("REG_SZ", "block-painter developers"));
    EXPECT_EQ(value("DisplayIcon"), typed("REG_SZ", install_folder + "\\block-painter.exe,0"));
    EXPECT_EQ(value("InstallLocation"), typed("REG_SZ", install_folder));
    EXPECT_EQ(value("UninstallString"),
              typed("REG_SZ", "\"" + install_folder + "\\uninstall.exe\" _?=" + install_folder));
    EXPECT_EQ(value("NoModify"), typed("REG_DWORD", "0x1"));
    EXPECT_EQ(value("NoRepair"), typed("REG_DWORD", "0x1"));
    // In KiB, what the folder holds.
    const auto size = value("EstimatedSize");
    EXPECT_EQ(size.first, "REG_DWORD");
    const unsigned long kib = size.second.empty() ? 0 : std::stoul(size.second, nullptr, 16);
    EXPECT_NEAR(double(kib), bytes_installed / 1024.0, 1.0 * files.size());

    const double uninstalled = uninstall();
    RecordProperty("uninstall_ms", std::to_string(uninstalled));
    EXPECT_FALSE(fs::exists(installed)) << "the folder is still there";

    // Nothing else is left or gone, but for the copy of itself the
    // uninstaller runs from the user's temporary folder: NSIS leaves it
    // for Windows to delete at the next restart.
    const std::set<std::string> after = drive_c();
    const std::string temp =
        fs::relative(unix_path(windows_variable("TEMP")), fs::path(WINE_PREFIX) / "drive_c")
            .string();
    std::vector<std::string> left, lost;
    for (const std::string &f : after)
        if (!before.count(f)) {
            const std::string in_temp =
                f.rfind(temp + "/~nsu", 0) == 0 ? f.substr(temp.size() + 1) : std::string();
            const size_t slash = in_temp.find('/');
            const bool nsis_copy = !in_temp.empty() && (slash == std::string::npos ||
                                                        in_temp.substr(slash) == "/Un.exe");
            if (!nsis_copy)
                left.push_back(f);
        }
    for (const std::string &f : before)
        if (!after.count(f))
            lost.push_back(f);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
    EXPECT_EQ(lost, std::vector<std::string>{}) << "removed, though the installer did not make it";
    // The user's list of uninstallers as it was (here: there was none).
    const outcome list_after = wine({"reg", "query", UNINSTALL_LIST, "/s"});
    EXPECT_EQ(list_after.code, list_before.code);
    EXPECT_EQ(list_after.out, list_before.out);
}

// The painter's entry starts the installed painter in its own folder, where
// Cubes.dat is: read from the .lnk file and started as Explorer starts it
// (`start` gives it no standard handles, and waits). The test's own folder,
// where wine is started, holds no Cubes.dat.
TEST_F(installer, PainterEntryStartsTheInstalledPainterInItsFolder) {
    ASSERT_EQ(install().code, 0);
    start_installed_painter();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(quit(30), 0) << "the painter did not end within 30 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0);
}

// While the installed painter runs, the uninstaller (silently, as the list
// of apps starts it) and the installer run again (silently) each end with
// exit code 2 and change nothing: a running program's file cannot be
// removed or replaced, and half an uninstall would leave the painter with
// no uninstaller. Once the painter has ended, the uninstaller removes it.
TEST_F(installer, ChangesNothingWhileThePainterRuns) {
    ASSERT_EQ(install().code, 0);
    start_installed_painter();
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = installation();
    struct attempt {
        std::string what;
        std::function<outcome()> run;
    };
    for (const attempt &a : {attempt{"the uninstaller", [&] { return quiet_uninstaller(); }},
                             attempt{"the installer", [&] {
                                         return wine({WINDOWS_SETUP, "/S"});
                                     }}}) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(a.run().code, 2);
        expect_unchanged(before);
        EXPECT_TRUE(painter.running()) << "the painter ended";
    }
    ASSERT_GE(quit(30), 0) << "the painter did not end within 30 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0);
    uninstall();
    EXPECT_FALSE(fs::exists(installed)) << "the folder is still there";
}

// Interactively (the key's UninstallString, as the list of apps starts it)
// the uninstaller says so in one box, with Retry and Cancel; closed, the box
// answers Cancel: the uninstaller ends with exit code 2, and nothing changed.
TEST_F(installer, UninstallerAsksInOneBoxToCloseTheRunningPainter) {
    ASSERT_EQ(install().code, 0);
    const auto key = registry_values(wine({"reg", "query", UNINSTALL_KEY}).out);
    const std::string program = install_folder + "\\uninstall.exe";
    ASSERT_EQ(key.count("UninstallString"), 1u);
    ASSERT_EQ(key.at("UninstallString").second, "\"" + program + "\" _?=" + install_folder);
    start_installed_painter();
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = installation();

    driver::process::options o;
    o.argv = {"wine", program, "_?=" + install_folder};
    o.env_set = wine_environment();
    o.env_set["DISPLAY"] = server->name();
    o.env_set["WINEDEBUG"] = "-all,+msgbox"; // the box's text, traced
    o.stderr_path = scratch() + "/uninstaller-stderr.txt";
    driver::process uninstaller(o);
    const std::string title = "Block Painter Uninstall";
    const auto box_shown = [&] {
        const Window w = x->find_titled(title);
        XWindowAttributes a;
        return w && XGetWindowAttributes(x->x(), w, &a) && a.map_state == IsViewable;
    };
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    while (!box_shown()) {
        ASSERT_TRUE(uninstaller.running())
            << "the uninstaller ended (exit code " << uninstaller.exit_code()
            << ") and showed no box; stderr: " << contents_of(o.stderr_path);
        ASSERT_LT(driver::now_ms(), deadline) << "no box titled \"" << title << "\"";
        driver::sleep_ms(20);
    }
    driver::sleep_ms(1000);
    ASSERT_TRUE(uninstaller.running()) << "the uninstaller ended with the box unanswered";
    expect_unchanged(before, 0);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = x->find_titled(title);
    close.xclient.message_type = XInternAtom(x->x(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = XInternAtom(x->x(), "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x->x(), close.xclient.window, False, NoEventMask, &close);
    XSync(x->x(), False);
    ASSERT_TRUE(uninstaller.wait(30)) << "the closed box did not end the uninstaller";
    EXPECT_EQ(uninstaller.exit_code(), 2);
    const std::string text = contents_of(o.stderr_path);
    // One box, of that text, with Retry and Cancel.
    const std::string shown =
        "MSGBOX_OnInit L\"Block Painter is running: close it, then uninstall again\"";
    EXPECT_NE(text.find(shown), std::string::npos) << text;
    EXPECT_EQ(text.find(shown), text.rfind(shown)) << "more than one box: " << text;
    expect_unchanged(before);
    EXPECT_TRUE(painter.running()) << "the painter ended";
    // The box took the painter's focus, and wine gives it back only through
    // a window manager (docs/windows.md): the painter, paused in the
    // background, is ended with wine's session. Then it uninstalls.
    stop_wine();
    uninstall();
    EXPECT_FALSE(fs::exists(installed)) << "the folder is still there";
}

// The window's title as wine sets it for the window manager, in UTF-8
// (_NET_WM_NAME; WM_NAME holds only Latin-1).
std::string utf8_title(Display *d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return title;
}

// Started as a person starts it, the installer shows its pages in the
// user's Windows display language, and in English when wine has none: its
// window's title is NSIS's own translation of "Block Painter Setup".
TEST_F(installer, ShowsItsPagesInTheUsersLanguage) {
    own_server();
    x = std::make_unique<driver::display>(server->name());
    for (const language &l : LANGUAGES) {
        SCOPED_TRACE(l.lang.empty() ? "no language" : l.lang);
        lang = l.lang;
        // A session of wine's in this language, up before the installer
        // comes: a wine started while the last session's server still ends
        // may fail to start at all (exit code 255, no window).
        ASSERT_EQ(wine({"cmd", "/c", "exit", "0"}).code, 0) << "wine does not start";
        driver::process::options o;
        o.argv = {"wine", WINDOWS_SETUP};
        o.env_set = wine_environment();
        in_language(o);
        o.env_set["DISPLAY"] = server->name();
        o.stderr_path = scratch() + "/setup-stderr.txt";
        driver::process setup(o);
        const auto shown = [&] {
            for (const auto &w : x->titled_windows())
                if (w.viewable && utf8_title(x->x(), w.id) == l.caption)
                    return true;
            return false;
        };
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        bool seen = false;
        while (!(seen = shown()) && setup.running() && driver::now_ms() < deadline)
            driver::sleep_ms(50);
        std::string titles;
        for (const auto &w : x->titled_windows())
            titles += " \"" + utf8_title(x->x(), w.id) + "\"";
        EXPECT_TRUE(seen) << "no window titled \"" << l.caption << "\"; there are" << titles
                          << (setup.running() ? ""
                                              : "; the installer ended, exit code " +
                                                    std::to_string(setup.exit_code()));
        stop_wine();
        EXPECT_TRUE(setup.wait(30)) << "the installer did not end with wine";
        if (!setup.wait(0))
            setup.kill_and_wait();
        EXPECT_FALSE(fs::exists(installed)) << "the installer installed before it was asked";
    }
}

// Installed in German, the play entry has its German name, on the Start
// menu and on the desktop (and no English one beside it); uninstalled in
// French, the entries go all the same: the uninstaller removes
// them by the names the installer gave them.
TEST_F(installer, NamesItsEntriesInTheUsersLanguage) {
    const language &german = LANGUAGES[1];
    lang = german.lang;
    ASSERT_EQ(install().code, 0);
    for (const std::string &folder : {entries, desktop_folder}) {
        SCOPED_TRACE(folder);
        const auto link = read_shortcut(contents_of(folder + "/" + german.play_entry));
        ASSERT_TRUE(link) << german.play_entry << " is not there, or not a shell link";
        EXPECT_EQ(link->target, install_folder + "\\block-painter-blocks.exe");
        EXPECT_FALSE(fs::exists(folder + "/" + PLAY_ENTRY)) << "an English entry too";
    }
    EXPECT_TRUE(fs::exists(entries + "/" + PAINTER_ENTRY)) << "the painter's entry is not there";
    // (Wine in the C locale could not name these files: a language of
    // UTF-8.)
    lang = LANGUAGES[2].lang;
    uninstall();
    for (const std::string &gone :
         {entries + "/" + german.play_entry, entries + "/" + PAINTER_ENTRY,
          desktop_folder + "/" + german.play_entry, installed})
        EXPECT_FALSE(fs::exists(gone)) << gone << " is still there";
}

} // namespace
} // namespace e2e
