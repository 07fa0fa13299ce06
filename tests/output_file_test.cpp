// The output unit that both tools write through, on real files: what the last
// step of a failure removes and what it leaves, where a success writes, and
// two runs into one output.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>
#endif

#include "convert/output_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("zubrik-output-" + std::to_string(counter()++)))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    static int& counter()
    {
        static int count = 0;
        return count;
    }
    fs::path path_;
};

void put(const fs::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes got(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What a name holds: a folder, a link, or a file's bytes as text.
std::string what_is_at(const fs::path& path)
{
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_directory(status)) {
        return "folder";
    }
    if (fs::is_symlink(status)) {
        return "link to " + fs::read_symlink(path).generic_string();
    }
    const Bytes bytes = got(path);
    return "file of " + std::string(bytes.begin(), bytes.end());
}

// Every name in the folder and below it, with what it holds.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const Folder& dir)
{
    Snapshot names;
    const fs::path root = dir / "";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names[entry.path().lexically_relative(root).generic_string()] = what_is_at(entry.path());
    }
    return names;
}

Bytes text(const std::string& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

using Step = void (*)(const Folder&);

void nothing(const Folder&)
{
}

void earlier_file(const Folder& dir)
{
    put(dir / "out", text("earlier"));
}

// Windows renames no file over one that is held open, so the run's file is
// moved away first.
void file_moved_away(const Folder& dir)
{
    fs::rename(dir / "out", dir / "away");
}

void user_file_moved_in(const Folder& dir)
{
    file_moved_away(dir);
    put(dir / "user", text("user's"));
    fs::rename(dir / "user", dir / "out");
}

void folder_put_there(const Folder& dir)
{
    file_moved_away(dir);
    fs::create_directory(dir / "out");
}

#ifndef _WIN32
void user_file_moved_over(const Folder& dir)
{
    put(dir / "user", text("user's"));
    fs::rename(dir / "user", dir / "out");
}

// Windows removes a file that a run holds open only when the run closes it,
// unless the removal has POSIX semantics (Windows 10 on NTFS, not Wine).
void file_removed(const Folder& dir)
{
    fs::remove(dir / "out");
}

void link_to_target(const Folder& dir)
{
    put(dir / "target", text("target's"));
    fs::create_symlink("target", dir / "out");
}

void link_to_nothing(const Folder& dir)
{
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/made", dir / "out");
}

void link_swapped_for_file(const Folder& dir)
{
    fs::remove(dir / "out");
    put(dir / "out", text("swapped in"));
}

void file_swapped_for_link(const Folder& dir)
{
    put(dir / "other", text("other's"));
    fs::remove(dir / "out");
    fs::create_symlink("other", dir / "out");
}
#endif

struct Case {
    const char* name;
    Step before; // makes the path as the run meets it
    Step meddle; // what happens to the path while the run has it open
    Snapshot after;
};

// Opens out in `dir` as a run would, lets `meddle` change the path, and ends
// the run with `last_step`.
void run(const Folder& dir, const Case& c, const std::function<void(Output&)>& last_step)
{
    c.before(dir);
    const std::string path = (dir / "out").string();
    Output output(path.c_str(), std::nullopt);
    int error = 0;
    ASSERT_EQ(open_output(output, error), Opening::opened) << std::strerror(error);
    c.meddle(dir);
    last_step(output);
    EXPECT_FALSE(output.opened) << "the handle is let go";
}

TEST(OutputFailure, RemovesOnlyTheFileTheRunOpenedWhileThePathStillNamesIt)
{
    std::vector<Case> cases{
        {"created by the run", nothing, nothing, {}},
        {"there before", earlier_file, nothing, {}},
        {"a user's file moved in", nothing, user_file_moved_in, {{"out", "file of user's"}, {"away", "file of "}}},
        {"a folder put there", nothing, folder_put_there, {{"out", "folder"}, {"away", "file of "}}},
        {"the file moved away", nothing, file_moved_away, {{"away", "file of "}}},
#ifndef _WIN32
        {"a user's file moved over it", nothing, user_file_moved_over, {{"out", "file of user's"}}},
        {"a link to a file", link_to_target, nothing, {{"out", "link to target"}, {"target", "file of target's"}}},
        {"a link swapped for a file",
         link_to_target,
         link_swapped_for_file,
         {{"out", "file of swapped in"}, {"target", "file of target's"}}},
        {"the file swapped for a link",
         nothing,
         file_swapped_for_link,
         {{"out", "link to other"}, {"other", "file of other's"}}},
        {"a link to nothing", link_to_nothing, nothing, {{"out", "link to sub/made"}, {"sub", "folder"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder dir;
        run(dir, c, discard_output);
        EXPECT_EQ(snapshot(dir), c.after);
    }
}

TEST(OutputSuccess, WritesTheContentWhereThePathPointsAtTheLastStep)
{
    std::vector<Case> cases{
        {"created by the run", nothing, nothing, {{"out", "file of content"}}},
        {"a longer file there before", earlier_file, nothing, {{"out", "file of content"}}},
        {"a user's file moved in", nothing, user_file_moved_in, {{"out", "file of content"}, {"away", "file of "}}},
        {"the file moved away", nothing, file_moved_away, {{"out", "file of content"}, {"away", "file of "}}},
#ifndef _WIN32
        {"the file removed", nothing, file_removed, {{"out", "file of content"}}},
        {"a user's file moved over it", nothing, user_file_moved_over, {{"out", "file of content"}}},
        {"a link to a file", link_to_target, nothing, {{"out", "link to target"}, {"target", "file of content"}}},
        {"a link to nothing",
         link_to_nothing,
         nothing,
         {{"out", "link to sub/made"}, {"sub", "folder"}, {"sub/made", "file of content"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder dir;
        run(dir, c, [](Output& output) {
            int error = 0;
            EXPECT_TRUE(finish_output(output, text("content"), error)) << std::strerror(error);
        });
        EXPECT_EQ(snapshot(dir), c.after);
    }
}

TEST(OutputSuccess, FailsWhenThePathNoLongerTakesAFile)
{
    const Folder dir;
    const Case c{"a folder put there", nothing, folder_put_there, {{"out", "folder"}, {"away", "file of "}}};
    run(dir, c, [](Output& output) {
        int error = 0;
        EXPECT_FALSE(finish_output(output, text("content"), error));
        EXPECT_NE(error, 0);
    });
    EXPECT_EQ(snapshot(dir), c.after);
}

// Two runs that both opened out before either took its last step end as
// they would one after the other, in the order of their last steps.
TEST(OutputTurns, TwoRunsIntoOneOutputEndAsOneAfterTheOther)
{
    for (const bool failure_first : {true, false}) {
        SCOPED_TRACE(failure_first ? "the failure first" : "the success first");
        const Folder dir;
        const std::string path = (dir / "out").string();
        Output failing(path.c_str(), std::nullopt);
        Output succeeding(path.c_str(), std::nullopt);
        int error = 0;
        ASSERT_EQ(open_output(failing, error), Opening::opened);
        ASSERT_EQ(open_output(succeeding, error), Opening::opened);
        if (failure_first) {
            discard_output(failing);
            EXPECT_TRUE(finish_output(succeeding, text("content"), error));
            EXPECT_EQ(snapshot(dir), (Snapshot{{"out", "file of content"}}));
        } else {
            EXPECT_TRUE(finish_output(succeeding, text("content"), error));
            discard_output(failing);
            EXPECT_EQ(snapshot(dir), Snapshot{});
        }
    }
}

TEST(OutputOpening, RefusesTheInputUnderAnyNameAndLeavesIt)
{
    const Folder dir;
    put(dir / "in", text("input"));
    const std::string path = (dir / "in").string();
    const InputFile input(open_input_file(path.c_str()));
    ASSERT_TRUE(input);
    Output output(path.c_str(), file_identity(input.get()));
    int error = 0;
    EXPECT_EQ(open_output(output, error), Opening::is_input);
    EXPECT_FALSE(output.opened);
    EXPECT_EQ(snapshot(dir), (Snapshot{{"in", "file of input"}}));
}

#ifndef _WIN32
// A run stopped by a signal, in a child process: it ends as the signal ends
// it, and what it leaves.
struct Stopped {
    int signal;
    Snapshot left;
};

Stopped stop_a_run(const Folder& dir, Step before, bool write_first, int stop)
{
    before(dir);
    const std::string path = (dir / "out").string();
    const pid_t child = fork();
    if (child == 0) {
        set_up_signals();
        Output output(path.c_str(), std::nullopt);
        int error = 0;
        if (open_output(output, error) != Opening::opened) {
            _exit(1);
        }
        if (write_first) {
            // Another run's grid, written before this run is stopped.
            put(dir / "out", text("another run's"));
        }
        raise(stop);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Stopped{WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status), snapshot(dir)};
}

TEST(OutputStop, RemovesOnlyAnEmptyFileTheRunCreatedAndEndsAsTheStopWould)
{
    struct StopCase {
        const char* name;
        Step before;
        bool write_first;
        Snapshot left;
    };
    const std::vector<StopCase> cases{
        {"created by the run", nothing, false, {}},
        {"there before", earlier_file, false, {{"out", "file of earlier"}}},
        {"written into by another run", nothing, true, {{"out", "file of another run's"}}},
        {"created behind a link to nothing", link_to_nothing, false, {{"out", "link to sub/made"}, {"sub", "folder"}}},
    };
    for (const StopCase& c : cases) {
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << c.name << ", signal " << stop);
            const Folder dir;
            const Stopped stopped = stop_a_run(dir, c.before, c.write_first, stop);
            EXPECT_EQ(stopped.signal, stop);
            EXPECT_EQ(stopped.left, c.left);
        }
    }
}
#endif

} // namespace
