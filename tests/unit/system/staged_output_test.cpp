#include "system/staged_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void put(StagedOutput& out, const std::string& text) {
    ASSERT_EQ(out.write(text.data(), text.size()), 0);
}

// The target keeps its earlier content until the commit, then holds the new
// one; no temporary file is left either way.
TEST(StagedOutput, TheTargetChangesOnlyAtTheCommit) {
    ScratchDir dir;
    write_file(dir / "a.kof", "earlier");
    const int before = staged_output_count();
    {
        StagedOutput out;
        ASSERT_EQ(out.create(dir.file("a.kof")), 0);
        EXPECT_EQ(staged_output_count(), before + 1);
        put(out, "new content");
        ASSERT_EQ(out.write_at(0, "N", 1), 0);  // an overwrite; the next write appends again
        put(out, "!");
        ASSERT_EQ(out.close(), 0);
        EXPECT_EQ(read_file(dir / "a.kof"), "earlier");
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
        ASSERT_EQ(out.commit(), 0);
        EXPECT_FALSE(out.is_staged());
    }
    EXPECT_EQ(staged_output_count(), before);
    EXPECT_EQ(read_file(dir / "a.kof"), "New content!");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.kof"});
}

TEST(StagedOutput, ADiscardedFileLeavesTheTargetAsItWas) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        ScratchDir dir;
        if (earlier) write_file(dir / "a.prn", "earlier");
        {
            StagedOutput out;
            ASSERT_EQ(out.create(dir.file("a.prn")), 0);
            put(out, "half a table");
            // Going out of scope uncommitted discards it, as discard() does.
        }
        EXPECT_EQ(names_in(dir.path()).size(), earlier ? 1u : 0u);
        if (earlier) {
            EXPECT_EQ(read_file(dir / "a.prn"), "earlier");
        }
    }
}

TEST(StagedOutput, ANewFileTakesThePermissionsOfTheOneItReplaces) {
    ScratchDir dir;
    write_file(dir / "a.dko", "earlier");
    ASSERT_EQ(chmod(dir.file("a.dko").c_str(), 0640), 0);
    StagedOutput out;
    ASSERT_EQ(out.create(dir.file("a.dko")), 0);
    ASSERT_EQ(out.commit(), 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("a.dko").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A symbolic link is written through: the file it points to is replaced and
// the link stays.
TEST(StagedOutput, ALinkIsWrittenThrough) {
    ScratchDir dir;
    fs::create_directory(dir / "store");
    write_file(dir / "store/a.kof", "earlier");
    fs::create_symlink("store/a.kof", dir / "a.kof");
    StagedOutput out;
    ASSERT_EQ(out.create(dir.file("a.kof")), 0);
    put(out, "new");
    ASSERT_EQ(out.commit(), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "a.kof"));
    EXPECT_EQ(read_file(dir / "store/a.kof"), "new");
    EXPECT_EQ(names_in(dir / "store"), std::vector<std::string>{"a.kof"});
}

// What is not a regular file is written directly and never removed.
TEST(StagedOutput, ADeviceIsWrittenDirectly) {
    if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
    StagedOutput out;
    ASSERT_EQ(out.create("/dev/null"), 0);
    put(out, "nothing");
    out.discard();
    EXPECT_TRUE(fs::exists("/dev/null"));
    ASSERT_EQ(out.create("/dev/null"), 0);
    put(out, "nothing");
    EXPECT_EQ(out.commit(), 0);
}

TEST(StagedOutput, TargetsThatCannotBeCreated) {
    ScratchDir dir;
    fs::create_directory(dir / "a.kof");
    write_file(dir / "locked.kof", "earlier");
    ASSERT_EQ(chmod(dir.file("locked.kof").c_str(), 0444), 0);
    struct Case {
        std::string target;
        int error;
    };
    std::vector<Case> cases = {
        {dir.file("a.kof"), EISDIR},
        {dir.file("missing/a.kof"), ENOENT},
    };
    // The superuser may write anything: the protection case needs another user.
    if (geteuid() != 0) cases.push_back({dir.file("locked.kof"), EACCES});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        StagedOutput out;
        EXPECT_EQ(out.create(c.target), c.error);
        EXPECT_FALSE(out.is_staged());
    }
    EXPECT_EQ(read_file(dir / "locked.kof"), "earlier");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kof", "locked.kof"}));
}

// Writers on threads at once, as in an ensemble: each target gets exactly its
// own content and the registry ends empty.
TEST(StagedOutput, WritersOnThreadsAtOnce) {
    ScratchDir dir;
    const int before = staged_output_count();
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&dir, t] {
            for (int i = 0; i < kFilesEach; ++i) {
                const std::string name = std::to_string(t) + "_" + std::to_string(i);
                StagedOutput out;
                if (out.create(dir.file(name + ".kof")) != 0) return;
                const std::string text = name + " content";
                (void)out.write(text.data(), text.size());
                if (i % 4 == 3)
                    out.discard();
                else
                    (void)out.commit();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(staged_output_count(), before);
    std::size_t files = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kFilesEach; ++i) {
            const std::string name = std::to_string(t) + "_" + std::to_string(i);
            const bool kept = i % 4 != 3;
            ASSERT_EQ(fs::exists(dir / (name + ".kof")), kept) << name;
            if (kept) {
                EXPECT_EQ(read_file(dir / (name + ".kof")), name + " content");
                ++files;
            }
        }
    }
    EXPECT_EQ(names_in(dir.path()).size(), files);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// A temporary file's name carries this host and the writer's pid, and is
// read back from the right (a host's name may hold '-'); the names of
// earlier versions, without a host, are read too.
TEST(StagedOutput, TemporaryNamesCarryTheHostAndThePid) {
    test::ScratchDir dir;
    const std::string target = (dir / "run.kof").string();
    StagedOutput out;
    ASSERT_EQ(out.create(target), 0);
    const std::string name = fs::path(out.temporary_path()).filename().string();
    PartialName partial;
    ASSERT_TRUE(read_partial_name(name, "run.kof", partial)) << name;
    EXPECT_EQ(partial.host, this_host_part());
    EXPECT_EQ(partial.pid, static_cast<long>(::getpid()));
    out.discard();

    struct Case {
        const char* entry;
        bool read;
        const char* host;
        long pid;
    };
    for (const Case& c :
         {Case{"run.kof.node-7.cluster-4711-3.partial", true, "node-7.cluster", 4711},
          Case{"run.kof.4711-3.partial", true, "", 4711},
          Case{"run.kof.node7-4711.partial", false, "", 0},
          Case{"run.kof.-4711-3.partial", false, "", 0},
          Case{"run.kof.node7-47x1-3.partial", false, "", 0},
          Case{"run.kofx.node7-4711-3.partial", false, "", 0},
          Case{"run.kof.node7-4711-3.partia", false, "", 0}}) {
        PartialName p;
        EXPECT_EQ(read_partial_name(c.entry, "run.kof", p), c.read) << c.entry;
        if (!c.read) continue;
        EXPECT_EQ(p.host, c.host) << c.entry;
        EXPECT_EQ(p.pid, c.pid) << c.entry;
    }
}

}  // namespace
}  // namespace kes
