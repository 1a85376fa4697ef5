// Files written whole or not at all, as both programs write them through the
// files seam: a staged file takes its name only when committed; a set of
// files is committed all or none; a failure, a file-size limit or a signal
// that ends the program leaves no temporary file and the old files as they
// were. And the one way a name is shown in a line.
#include "fixtures.h"
#include "platform/files.h"
#include "quote.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The exchange of a staged file with its old one (renameat2), as the
// system does it, unless a test refuses the second exchange naming
// `refused_put_back`, the one that would put the old file back: no file
// system fails an exchange just done the other way round, so that failure
// is made here. The painter's code is linked into the tests, and calls this.
namespace {
std::string refused_put_back;
int exchanges_of_refused = 0;
} // namespace

extern "C" int renameat2(int from_folder, const char *from, int to_folder, const char *to,
                         unsigned int flags) noexcept {
    if ((flags & RENAME_EXCHANGE) && !refused_put_back.empty() && to == refused_put_back &&
        ++exchanges_of_refused == 2) {
        errno = EACCES;
        return -1;
    }
    return int(syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

namespace {

using bytes = std::vector<unsigned char>;

// Every name in the folder and what it holds ("(folder)" for a folder).
std::map<std::string, std::string> contents(const driver::scratch_folder &dir) {
    std::map<std::string, std::string> all;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        all[entry.path().filename().string()] =
            entry.is_directory() ? "(folder)" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

bytes text(const std::string &s) {
    return bytes(s.begin(), s.end());
}

struct commit_case {
    const char *what;
    std::map<std::string, std::string> before; // what the folder holds first
    std::vector<std::string> names;            // staged, in order, each holding "new NAME"
    // Done between staging and committing, to make a later rename fail.
    std::function<void(const driver::scratch_folder &, const std::vector<staged_file> &)> meanwhile;
    std::string line; // "" when the commit succeeds; DIR stands for the folder
};

TEST(WrittenFiles, ACommitPutsAllInPlaceOrNone) {
    const std::vector<commit_case> cases = {
        {"a new name", {}, {"out.dat"}, nullptr, ""},
        {"over an old file", {{"out.dat", "old"}}, {"out.dat"}, nullptr, ""},
        {"eight, some over old files",
         {{"block-1.png", "old 1"}, {"block-5.png", "old 5"}, {"notes", "mine"}},
         {"block-1.png", "block-2.png", "block-3.png", "block-4.png", "block-5.png", "block-6.png",
          "block-7.png", "block-8.png"},
         nullptr,
         ""},
        {"a folder where the first goes",
         {{"a.png", "(folder)"}, {"b.png", "old b"}},
         {"a.png", "b.png"},
         nullptr,
         "\"DIR/a.png\": cannot put the new file in place: Is a directory"},
        // Looked at before the first rename: the old files are never touched.
        {"a folder where the third goes",
         {{"block-1.png", "old 1"}, {"block-2.png", "old 2"}, {"block-3.png", "(folder)"}},
         {"block-1.png", "block-2.png", "block-3.png", "block-4.png"},
         nullptr,
         "\"DIR/block-3.png\": cannot put the new file in place: Is a directory"},
        // A rename failing after others were done: those get their old files
        // back, and a name that had none is free again.
        {"the third rename fails",
         {{"block-1.png", "old 1"}, {"block-3.png", "old 3"}},
         {"block-1.png", "block-2.png", "block-3.png", "block-4.png"},
         [](const driver::scratch_folder &, const std::vector<staged_file> &staged) {
             std::remove(staged[2].temporary.c_str());
         },
         "\"DIR/block-3.png\": cannot put the new file in place: No such file or directory"},
    };
    for (const commit_case &c : cases) {
        SCOPED_TRACE(c.what);
        driver::scratch_folder dir;
        for (const auto &[name, held] : c.before)
            if (held == "(folder)")
                std::filesystem::create_directory(dir.file(name));
            else
                std::ofstream(dir.file(name)) << held;
        std::vector<staged_file> staged;
        for (const std::string &name : c.names) {
            const result<staged_file> s = stage_file(dir.file(name), text("new " + name));
            ASSERT_TRUE(s) << s.failure().line;
            EXPECT_EQ(std::filesystem::path(s.value().temporary).parent_path(),
                      std::filesystem::path(dir.path()))
                << "beside its name";
            staged.push_back(s.value());
        }
        EXPECT_EQ(contents(dir).size(), c.before.size() + c.names.size())
            << "the old files and a temporary file for each";
        for (const auto &[name, held] : c.before)
            EXPECT_EQ(contents(dir)[name], held) << "nothing replaced before the commit";
        if (c.meanwhile)
            c.meanwhile(dir, staged);

        const result<done> committed = commit_files(staged);
        std::map<std::string, std::string> want = c.before;
        if (c.line.empty()) {
            EXPECT_TRUE(committed) << committed.failure().line;
            for (const std::string &name : c.names)
                want[name] = "new " + name;
        } else {
            ASSERT_FALSE(committed);
            std::string line = c.line;
            line.replace(line.find("DIR"), 3, dir.path());
            EXPECT_EQ(committed.failure().line, line);
        }
        EXPECT_EQ(contents(dir), want) << "all or none, and no temporary file left";
    }
}

TEST(WrittenFiles, AnOldFileThatCannotComeBackIsSaidAndKept) {
    // The third rename fails, and the first file's old one cannot be put
    // back: the line names both, and where the old file, its only copy, is
    // kept.
    driver::scratch_folder dir;
    std::ofstream(dir.file("block-1.png")) << "old 1";
    std::ofstream(dir.file("block-3.png")) << "old 3";
    std::vector<staged_file> staged;
    for (const char *name : {"block-1.png", "block-2.png", "block-3.png"}) {
        const result<staged_file> s = stage_file(dir.file(name), text("new"));
        ASSERT_TRUE(s) << s.failure().line;
        staged.push_back(s.value());
    }
    std::remove(staged[2].temporary.c_str());
    refused_put_back = staged[0].path;
    exchanges_of_refused = 0;
    const result<done> committed = commit_files(staged);
    refused_put_back.clear();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.failure().line,
              quoted_name(dir.file("block-3.png")) +
                  ": cannot put the new file in place: No such file or directory; " +
                  quoted_name(dir.file("block-1.png")) +
                  " could not be put back as it was: Permission denied; its old file is kept as " +
                  quoted_name(staged[0].temporary));
    const std::map<std::string, std::string> now = contents(dir);
    EXPECT_EQ(now.count("block-2.png"), 0u) << "a name that had no file is free again";
    EXPECT_EQ(now.at("block-3.png"), "old 3");
    const std::string kept = std::filesystem::path(staged[0].temporary).filename().string();
    ASSERT_EQ(now.count(kept), 1u) << "the old file's only copy is kept";
    EXPECT_EQ(now.at(kept), "old 1");
    EXPECT_EQ(now.size(), 3u) << "no other temporary file left";
}

TEST(WrittenFiles, ANewFileHasThePermissionsOfAnyNewFile) {
    driver::scratch_folder dir;
    const result<staged_file> staged = stage_file(dir.file("out.dat"), text("new"));
    ASSERT_TRUE(staged);
    ASSERT_TRUE(commit_files({staged.value()}));
    struct stat info;
    ASSERT_EQ(stat(dir.file("out.dat").c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "not private, as the temporary file was made";
}

TEST(WrittenFiles, DiscardedFilesLeaveNothing) {
    driver::scratch_folder dir;
    std::ofstream(dir.file("out.dat")) << "old";
    const result<staged_file> a = stage_file(dir.file("out.dat"), text("new"));
    const result<staged_file> b = stage_file(dir.file("other"), text("new"));
    ASSERT_TRUE(a && b);
    discard_files({a.value(), b.value()});
    EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"out.dat", "old"}}));
}

// Runs `step` in a child process; gives its wait status.
int in_child(const std::function<int()> &step) {
    const pid_t child = fork();
    if (child == 0)
        _exit(step());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(WrittenFiles, StagingThatCannotWriteSaysWhyAndLeavesNothing) {
    driver::scratch_folder dir;
    std::ofstream(dir.file("out.dat")) << "old";
    const result<staged_file> nowhere = stage_file(dir.file("no/such/folder/out.dat"), text("x"));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.failure().line, "cannot write in the folder \"" + dir.file("no/such/folder") +
                                          "\": No such file or directory");

    // Over the file-size limit (ulimit -f 1, 512 bytes here): the write
    // fails with its reason instead of the signal ending the program, and
    // the signal's own handling is back afterwards.
    const int status = in_child([&] {
        const rlimit limit = {512, 512};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        const result<staged_file> big = stage_file(dir.file("out.dat"), bytes(4096, 'x'));
        if (big)
            return 11;
        if (big.failure().line !=
            "cannot write in the folder \"" + dir.path() + "\": File too large")
            return 12;
        struct sigaction now = {};
        sigaction(SIGXFSZ, nullptr, &now);
        return now.sa_handler == SIG_DFL ? 0 : 13;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"out.dat", "old"}}));
}

TEST(WrittenFiles, ASignalThatEndsTheProgramTakesItsTemporaryFilesWithIt) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        driver::scratch_folder dir;
        std::ofstream(dir.file("out.dat")) << "old";
        const int status = in_child([&] {
            // As from a terminal, whatever the test runner ignores.
            signal(sig, SIG_DFL);
            const result<staged_file> a = stage_file(dir.file("out.dat"), text("new"));
            const result<staged_file> b = stage_file(dir.file("b.png"), text("new"));
            const result<staged_file> c = stage_file(dir.file("c.png"), text("new"));
            if (!a || !b || !c)
                return 10;
            discard_files({b.value()}); // no longer listed: c stays listed
            raise(sig);
            return 11; // not reached: the signal ends it
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << "ended by the signal itself (128 + its number to a shell); status " << status;
        EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"out.dat", "old"}}));
    }
}

TEST(WrittenFiles, ASignalTheProgramIgnoresStaysIgnored) {
    // nohup: SIGHUP ignored before, and after a file is staged.
    driver::scratch_folder dir;
    const int status = in_child([&] {
        signal(SIGHUP, SIG_IGN);
        const result<staged_file> a = stage_file(dir.file("out.dat"), text("new"));
        raise(SIGHUP);
        if (!a)
            return 10;
        discard_files({a.value()});
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(contents(dir).empty());
}

TEST(WrittenFiles, WhatANameLeadsTo) {
    driver::scratch_folder dir;
    std::ofstream(dir.file("a.png")) << "a";
    std::filesystem::create_hard_link(dir.file("a.png"), dir.file("hard.png"));
    std::filesystem::create_symlink(dir.file("a.png"), dir.file("soft.png"));
    std::ofstream(dir.file("b.png")) << "a";
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_TRUE(same_file(dir.file("a.png"), dir.file("a.png")));
    EXPECT_TRUE(same_file(dir.file("a.png"), dir.path() + "/./a.png"));
    EXPECT_TRUE(same_file(dir.file("hard.png"), dir.file("a.png")));
    EXPECT_TRUE(same_file(dir.file("soft.png"), dir.file("a.png")));
    EXPECT_FALSE(same_file(dir.file("b.png"), dir.file("a.png"))) << "the same bytes, two files";
    EXPECT_FALSE(same_file(dir.file("missing"), dir.file("missing")));

    const std::vector<std::pair<std::string, path_kind>> kinds = {
        {"a.png", path_kind::file},
        {"soft.png", path_kind::file},
        {"folder", path_kind::folder},
        {"missing", path_kind::missing},
    };
    for (const auto &[name, kind] : kinds) {
        const result<path_kind> k = kind_of_path(dir.file(name));
        ASSERT_TRUE(k) << name;
        EXPECT_EQ(k.value(), kind) << name;
    }
    EXPECT_EQ(kind_of_path("/dev/null").value(), path_kind::other);

    ASSERT_TRUE(make_folder(dir.file("new")));
    const result<done> again = make_folder(dir.file("new"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.failure().line, "File exists");
    remove_empty_folder(dir.file("new"));
    EXPECT_EQ(kind_of_path(dir.file("new")).value(), path_kind::missing);
}

TEST(QuotedName, ControlCharactersAreShownNotActedOn) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sun.png", "\"sun.png\""},
        {"", "\"\""},
        {"a\nb.png", "\"a\\nb.png\""},
        {"tab\there", "\"tab\\there\""},
        {"\r", "\"\\x0D\""},
        {"\x1b[31mred", "\"\\x1B[31mred\""},
        {std::string("nul\0end", 7), "\"nul\\x00end\""},
        {"del\x7f", "\"del\\x7F\""},
        {"C:\\Users\\me\\sun.png", "\"C:\\Users\\me\\sun.png\""}, // a backslash stays
        {"Sonne \xE2\x98\x80.png", "\"Sonne \xE2\x98\x80.png\""}, // UTF-8 stays
        {"say \"hi\".png", "\"say \"hi\".png\""},
        // C1 controls, U+0080 to U+009F in UTF-8: the 8-bit CSI, and both ends
        {"csi\xC2\x9B"
         "31mred",
         "\"csi\\xC2\\x9B"
         "31mred\""},
        {"\xC2\x80\xC2\x9F", "\"\\xC2\\x80\\xC2\\x9F\""},
        // the rest of UTF-8 stays: U+00A0, U+00E9, and U+0100 whose second
        // byte is C1's
        {"\xC2\xA0\xC3\xA9\xC4\x80", "\"\xC2\xA0\xC3\xA9\xC4\x80\""},
        // bytes that are no UTF-8 stay too: a C2 alone, at the end, or before
        // an ASCII letter; a lone 9B
        {"\xC2", "\"\xC2\""},
        {"a\xC2"
         "b\x9B",
         "\"a\xC2"
         "b\x9B\""},
        {"\xC2\xC2\x9B", "\"\xC2\\xC2\\x9B\""},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(quoted_name(name), shown);
}

} // namespace
