// The platform seam on Linux where the system itself is hostile: a pseudo-file
// as the block file, a file-size limit below the checked bytes, no /proc.
// Each gets its one line, never a death by signal or a misleading verdict.
#include "block_file.h"
#include "block_file_limits.h"
#include "dat_fixtures.h"
#include "platform/files.h"
#include "platform/library.h"
#include "words.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Runs `step` in a child process and returns what it wrote to the given
// string, after checking that the child ended normally (not by a signal).
std::string in_child(const std::function<std::string()> &step) {
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const std::string said = step();
        const ssize_t written = write(out[1], said.data(), said.size());
        _exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status);
    return said;
}

TEST(PlatformSeam, PseudoFilesAreNamedAfterOneRead) {
    // Their size reads 0, yet they give bytes: pagemap 8 for every page of
    // the address space, more than any limit.
    for (const char *name : {"/proc/self/pagemap", "/proc/self/status"}) {
        SCOPED_TRACE(name);
        // Read on, pagemap would grow past the limit and be named for that.
        const result<std::vector<unsigned char>> read = read_regular_file(name, DATAFILE_MAX_BYTES);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure().line,
                  "its size reads as 0 bytes, yet reading it gives more: a pseudo-file such as "
                  "those in /proc, not a data file");
    }
    const result<DATAFILE *, block_set_problem> loaded = load_block_set("/proc/self/pagemap");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.failure().kind, block_set_problem::unreadable);
}

TEST(PlatformSeam, AFileSizeLimitBelowTheCheckedBytesIsSaid) {
    // The checked bytes go to the loader through an in-memory file, which
    // counts against the limit: with 16 KiB (ulimit -f 16) the write fails,
    // and SIGXFSZ, which would end the painter without a word, is ignored
    // for it and no longer after.
    const std::vector<unsigned char> bytes = read_bytes(SOURCE_DIR "/data/Cubes.dat");
    ASSERT_GT(bytes.size(), 16u << 10);
    const std::string said = in_child([&] {
        const rlimit limit = {16 << 10, 16 << 10};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("setrlimit failed");
        const result<DATAFILE *, handover_problem> file = load_datafile_bytes(bytes);
        struct sigaction now = {};
        sigaction(SIGXFSZ, nullptr, &now);
        const std::string still = now.sa_handler == SIG_DFL ? "" : " (SIGXFSZ still ignored)";
        if (file)
            return "loaded" + still;
        return (file.failure().kind == handover_problem::over_file_size ? "over the limit: "
                                                                        : "another problem: ") +
               file.failure().line + still;
    });
    EXPECT_EQ(said, "over the limit: cannot hold the checked file in memory: its " +
                        std::to_string(bytes.size()) +
                        " bytes are over the file-size limit (ulimit -f)");
}

TEST(PlatformSeam, WithoutProcItSaysSoBeforeTheLibraryStarts) {
    EXPECT_TRUE(prepare_library_environment());
    // A mount namespace of its own, with a tmpfs where /proc was, as a
    // container might leave it (needs root; CI runs as root).
    const std::string said = in_child([] {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace");
        // Private first, so that nothing mounted here reaches the machine's.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
            return std::string("no mount namespace");
        const result<done> prepared = prepare_library_environment();
        return prepared ? std::string("prepared") : prepared.failure().line;
    });
    if (said == "no mount namespace")
        GTEST_SKIP() << "cannot make a mount namespace here (not root?)";
    EXPECT_EQ(
        said,
        "/proc is not mounted; the painter needs it to hand the checked blocks to the library");
}

} // namespace

// A translated line may put its parts in another order (%2$s before %1$s),
// and "%" stays a "%" where it is no directive: each filled as a
// translator wrote it, whatever the values hold.
TEST(Words, LinesAreFilledInTheOrderTheTranslationGives) {
    const struct {
        const char *pattern;
        std::initializer_list<std::string> values;
        const char *filled;
    } cases[] = {
        {"%s: %s", {"\"a.png\"", "is empty"}, "\"a.png\": is empty"},
        {"%2$s: %1$s", {"is empty", "\"a.png\""}, "\"a.png\": is empty"},
        {"%1$s x %1$s, %2$s", {"5", "6"}, "5 x 5, 6"},
        {"100%% of %s", {"%s"}, "100% of %s"},
        {"a lone % and %d stay", {"x"}, "a lone % and %d stay"},
        {"%s and %s", {"only one"}, "only one and "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filled(c.pattern, c.values), c.filled) << c.pattern;
}

// gettext makes a catalog's path of each LANGUAGE entry: an entry holding a
// path separator goes, whatever else is kept in its order.
TEST(Words, LanguageEntriesThatArePathsAreDropped) {
    const struct {
        const char *languages;
        const char *separators;
        const char *kept;
    } cases[] = {
        {"de:fr", "/", "de:fr"},
        {"pt_BR", "/", "pt_BR"},
        {"../../x", "/", ""},
        {"../../x:fr", "/", "fr"},
        {"de:/tmp/x:fr:x/..", "/", "de:fr"},
        {"..", "/", ".."}, // share/LC_MESSAGES/, still inside the install
        {"de::fr:", "/", "de:fr"},
        {"", "/", ""},
        {"..\\..\\x:de", "/", "..\\..\\x:de"}, // a backslash is a name's on Linux
        {"..\\..\\x:de:a/b", "/\\", "de"},     // and a separator on Windows
    };
    for (const auto &c : cases)
        EXPECT_EQ(languages_without_paths(c.languages, c.separators), c.kept) << c.languages;
}
