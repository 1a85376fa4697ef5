// The folder every test works in (driver::scratch_folder): private, where
// $TMPDIR says, and gone whole at the end, however deep and however locked,
// without ever following a link out of it to remove what is not its own.
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, IsPrivateInTmpdirAndNamedAfterItsProgram) {
    const driver::scratch_folder parent;
    const char *was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    setenv("TMPDIR", parent.path().c_str(), 1);
    std::string made;
    struct stat folder {};
    int stated = -1;
    {
        const driver::scratch_folder scratch;
        made = scratch.path();
        stated = stat(made.c_str(), &folder);
    }
    if (was)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(stated, 0) << made;
    EXPECT_EQ(fs::path(made).parent_path().string(), parent.path());
    const std::string name = fs::path(made).filename().string();
    EXPECT_EQ(name.rfind("unit-tests-", 0), 0u) << name;
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_FALSE(fs::exists(made)) << "left when it went";
}

TEST(ScratchFolder, GoesWholeDeeperThanPathMaxAndLockedButLeavesWhatALinkReaches) {
    const driver::scratch_folder outside;
    std::ofstream(outside.file("keep")) << "not the scratch folder's";
    driver::scratch_folder scratch;
    const std::string made = scratch.path();

    const int folder = driver::make_deeper_than_path_max(made);
    ASSERT_GE(folder, 0) << std::strerror(errno);
    const int file = openat(folder, "deepest", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    close(file);
    close(folder);
    // A folder a test made read-only, with a file in it.
    fs::create_directory(scratch.file("locked"));
    std::ofstream(scratch.file("locked/file")) << "locked in";
    fs::permissions(scratch.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // Links to a folder and to a file elsewhere.
    fs::create_directory_symlink(outside.path(), scratch.file("to-folder"));
    fs::create_symlink(outside.file("keep"), scratch.file("to-file"));

    EXPECT_EQ(scratch.remove(), "");
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(outside.file("keep"))) << "a link was followed out of the folder";
}

} // namespace
