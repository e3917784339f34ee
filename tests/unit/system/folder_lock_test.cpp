#include "system/folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Who holds the lock alone is named to the others; those that share it do
// not exclude each other, and exclude one that wants it alone.
TEST(FolderLock, OneHoldsItAloneOrManyShareIt) {
    ScratchDir dir;
    FolderLock alone;
    ASSERT_EQ(alone.take(dir.path(), FolderUse::alone), "");
    EXPECT_TRUE(alone.held());
    EXPECT_EQ(alone.unguarded(), "");
    const std::string pid = std::to_string(static_cast<long>(::getpid()));
    for (const FolderUse use : {FolderUse::alone, FolderUse::shared}) {
        FolderLock other;
        const std::string holder = other.take(dir.path(), use);
        // The holder's command line, its program by its base name.
        EXPECT_EQ(holder.rfind(program_invocation_short_name, 0), 0u) << holder;
        EXPECT_NE(holder.find(" (pid " + pid + " on "), std::string::npos) << holder;
        EXPECT_NE(holder.find(", since 20"), std::string::npos) << holder;
        EXPECT_FALSE(other.held());
    }
    alone.release();

    FolderLock first, second, third;
    EXPECT_EQ(first.take(dir.path(), FolderUse::shared), "");
    EXPECT_EQ(second.take(dir.path(), FolderUse::shared), "");
    EXPECT_EQ(third.take(dir.path(), FolderUse::alone),
              "the draws of its task list, which run in it now");
    first.release();
    second.release();
    EXPECT_EQ(third.take(dir.path(), FolderUse::alone), "");
}

TEST(FolderLock, ALockFileThatIsALinkIsNotFollowed) {
    ScratchDir dir;
    dir.write("elsewhere", "precious");
    fs::create_symlink(dir / "elsewhere", dir / FolderLock::kFileName);
    FolderLock lock;
    EXPECT_THROW(lock.take(dir.path(), FolderUse::alone), Fatal);
    EXPECT_EQ(dir.read("elsewhere"), "precious");
}

}  // namespace
}  // namespace kes
