// The output unit that both tools write through, on real files: what the last
// step of a failure removes and what it leaves, where a success writes, and
// two runs into one output.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "convert/output_file.h"
#include "platform/input.h"
#include "platform/stops.h"
#include "tests/path_changes.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without a terminator, so the content a snapshot shows is exactly the
// literal the test passed. An empty string gives an empty vector.
Bytes text(const std::string& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// One row of a table. run() applies before, opens the output, applies meddle and takes the last
// step, and the calling test then compares the whole folder with after.
struct Case {
    const char* name;
    PathChange before; // makes the path as the run meets it
    PathChange meddle; // what happens to the path while the run has it open
    // Each entry pairs a path relative to the test's folder with "folder", "link to " and the
    // link's text, or "file of " and the content. An empty file therefore reads "file of " with
    // nothing behind it, and an empty snapshot means that nothing may be left.
    FolderSnapshot after;
};

// Opens out in `dir` as a run would, reading the input of `input` when
// given, lets `meddle` change the path, and ends the run with `last_step`.
void run(const fs::path& dir, const Case& c, const std::function<void(Output&)>& last_step,
         std::optional<FileIdentity> input = std::nullopt)
{
    c.before(dir);
    // Declared ahead of output, so the characters behind c_str() outlive the object that is given
    // the pointer.
    const std::string path = (dir / "out.pzk").string();
    Output output(path.c_str(), input);
    int error = 0;
    // A failed ASSERT returns from run() alone: meddle and the last step are skipped, and the
    // calling test goes on to its own comparison.
    ASSERT_EQ(open_output(output, error), Opening::opened) << std::strerror(error);
    c.meddle(dir);
    last_step(output);
    // Holds for a discard, a success and a failed finish alike, so every last step passed in here
    // has to leave opened empty.
    EXPECT_FALSE(output.opened) << "the handle is let go";
}

// Discarding removes the file the path names only if it is the one this run opened, and that
// includes a file that was there before the run. A file moved to away.pzk stays behind, empty.
// Behind a link the link itself is kept, and target.pzk still reads "target's", so neither the
// open nor the discard empties a file that a link leads to.
TEST(OutputFailure, RemovesOnlyTheFileTheRunOpenedWhileThePathStillNamesIt)
{
    std::vector<Case> cases{
        {"created by the run", no_change, no_change, {}},
        {"there before", earlier_file, no_change, {}},
        {"a user's file moved in",
         no_change,
         user_file_moved_in,
         {{"out.pzk", "file of user's"}, {"away.pzk", "file of "}}},
        {"a folder put there", no_change, folder_put_there, {{"out.pzk", "folder"}, {"away.pzk", "file of "}}},
        {"the file moved away", no_change, file_moved_away, {{"away.pzk", "file of "}}},
#ifndef _WIN32
        {"a user's file moved over it", no_change, user_file_moved_over, {{"out.pzk", "file of user's"}}},
        {"a link to a file",
         link_to_target,
         no_change,
         {{"out.pzk", "link to target.pzk"}, {"target.pzk", "file of target's"}}},
        {"a link swapped for a file",
         link_to_target,
         link_swapped_for_file,
         {{"out.pzk", "file of swapped in"}, {"target.pzk", "file of target's"}}},
        {"the file swapped for a link",
         no_change,
         file_swapped_for_link,
         {{"out.pzk", "link to other.pzk"}, {"other.pzk", "file of other's"}}},
        {"a link to nothing", link_to_nothing, no_change, {{"out.pzk", "link to sub/made.pzk"}, {"sub", "folder"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that what one case leaves can't show up in the snapshot of
        // the next.
        const TempDir temp;
        const fs::path& dir = temp.path();
        run(dir, c, discard_output);
        // The comparison covers the whole folder, so a leftover file that no row names fails the
        // test just as a missing one does.
        EXPECT_EQ(folder_snapshot(dir), c.after);
    }
}

// The content follows the path, not the handle from the open. When the run's file was moved to
// away.pzk, that file stays empty and out.pzk is made again with the content. When a user's file
// took its place, that file is overwritten. Links are followed and stay links.
TEST(OutputSuccess, WritesTheContentWhereThePathPointsAtTheLastStep)
{
    std::vector<Case> cases{
        {"created by the run", no_change, no_change, {{"out.pzk", "file of content"}}},
        {"a longer file there before", earlier_file, no_change, {{"out.pzk", "file of content"}}},
        {"a user's file moved in",
         no_change,
         user_file_moved_in,
         {{"out.pzk", "file of content"}, {"away.pzk", "file of "}}},
        {"the file moved away", no_change, file_moved_away, {{"out.pzk", "file of content"}, {"away.pzk", "file of "}}},
#ifndef _WIN32
        {"the file removed", no_change, file_removed, {{"out.pzk", "file of content"}}},
        {"a user's file moved over it", no_change, user_file_moved_over, {{"out.pzk", "file of content"}}},
        {"a link to a file",
         link_to_target,
         no_change,
         {{"out.pzk", "link to target.pzk"}, {"target.pzk", "file of content"}}},
        {"a link to nothing",
         link_to_nothing,
         no_change,
         {{"out.pzk", "link to sub/made.pzk"}, {"sub", "folder"}, {"sub/made.pzk", "file of content"}}},
        // The file the run made behind the link goes with the content.
        {"a link to nothing retargeted",
         link_to_nothing,
         link_retargeted,
         {{"out.pzk", "link to other.pzk"}, {"sub", "folder"}, {"other.pzk", "file of content"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const fs::path& dir = temp.path();
        run(dir, c, [](Output& output) {
            int error = 0;
            // The cause in error is printed only when finishing fails. run() checks afterwards
            // that the handle is gone.
            EXPECT_TRUE(finish_output(output, text("content"), error)) << std::strerror(error);
        });
        EXPECT_EQ(folder_snapshot(dir), c.after);
    }
}

// The run's file moved away, and the input renamed to out.pzk.
void input_moved_in(const fs::path& folder)
{
    // The run's file has to leave the name first. Renaming the input straight over it would
    // destroy it on POSIX, and the away.pzk that the expected snapshot lists would not exist.
    file_moved_away(folder);
    fs::rename(folder / "in", folder / "out.pzk");
}

// Where the path, at the last step, leads to no file the content may go
// into, the run fails with the cause and leaves what is there.
TEST(OutputSuccess, FailsWithTheCauseWhenThePathNoLongerTakesTheContent)
{
    // A Case together with the errno value that finish_output must report for it.
    struct FailureCase {
        Case c;
        int error;
    };
    // Windows says that a folder denies the open.
#ifdef _WIN32
    constexpr int A_FOLDER = EACCES;
#else
    // POSIX systems refuse to open a folder for writing with EISDIR.
    constexpr int A_FOLDER = EISDIR;
#endif
    // Both rows expect the input's text to survive. In the second it is found under out.pzk and no
    // longer under "in", because input_moved_in renamed it, and writing the content there would
    // destroy what the run reads from.
    const std::vector<FailureCase> cases{
        {{"a folder put there",
          no_change,
          folder_put_there,
          {{"out.pzk", "folder"}, {"away.pzk", "file of "}, {"in", "file of input"}}},
         A_FOLDER},
        {{"the input moved in", no_change, input_moved_in, {{"out.pzk", "file of input"}, {"away.pzk", "file of "}}},
         EBUSY},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.c.name);
        const TempDir temp;
        const fs::path& dir = temp.path();
        // Written before the run, since the identity is taken from this file and input_moved_in
        // needs it to rename.
        write_bytes(dir / "in", text("input"));
        std::optional<FileIdentity> input;
        {
            const std::optional<InputFile> file = open_input_file((dir / "in").string().c_str());
            ASSERT_TRUE(file);
            input = file->identity;
        }
        run(
            dir, failure.c,
            [&failure](Output& output) {
                int error = 0;
                EXPECT_FALSE(finish_output(output, text("content"), error));
                EXPECT_EQ(error, failure.error) << std::strerror(error);
            },
            input);
        EXPECT_EQ(folder_snapshot(dir), failure.c.after);
    }
}

// Two runs that both opened out before either took its last step end as
// they would one after the other, in the order of their last steps.
TEST(OutputTurns, TwoRunsIntoOneOutputEndAsOneAfterTheOther)
{
    // Both orders of the last steps are tried, since they end differently: with the content when
    // the success comes last, with nothing when the failure does.
    for (const bool failure_first : {true, false}) {
        SCOPED_TRACE(failure_first ? "the failure first" : "the success first");
        const TempDir temp;
        const fs::path& dir = temp.path();
        const std::string path = (dir / "out.pzk").string();
        // Both outputs are open on the same path before either ends, so the second open meets the
        // file that the first one made.
        Output failing(path.c_str(), std::nullopt);
        Output succeeding(path.c_str(), std::nullopt);
        int error = 0;
        ASSERT_EQ(open_output(failing, error), Opening::opened);
        ASSERT_EQ(open_output(succeeding, error), Opening::opened);
        if (failure_first) {
            // This removes the file that the succeeding run also has open. Its finish must then
            // put a file at the path again, as content written only through the old handle would
            // be lost with the removed file.
            discard_output(failing);
            EXPECT_TRUE(finish_output(succeeding, text("content"), error));
            EXPECT_EQ(folder_snapshot(dir), (FolderSnapshot{{"out.pzk", "file of content"}}));
        } else {
            EXPECT_TRUE(finish_output(succeeding, text("content"), error));
            // The path still names the file the failing run opened, now with the other run's
            // content in it, so the discard removes it. A failing run started after the success
            // would leave the same empty folder.
            discard_output(failing);
            EXPECT_EQ(folder_snapshot(dir), FolderSnapshot{});
        }
    }
}

TEST(OutputOpening, RefusesTheInputUnderAnyNameAndLeavesIt)
{
    const TempDir temp;
    const fs::path& dir = temp.path();
    write_bytes(dir / "in", text("input"));
    const std::string path = (dir / "in").string();
    // The input stays open while the output is tried on the same path, so the refusal has to come
    // from comparing identities.
    const std::optional<InputFile> input = open_input_file(path.c_str());
    ASSERT_TRUE(input);
    Output output(path.c_str(), input->identity);
    int error = 0;
    EXPECT_EQ(open_output(output, error), Opening::is_input);
    EXPECT_FALSE(output.opened);
    // The text is still there, so the refusal came before anything could empty or remove the file.
    EXPECT_EQ(folder_snapshot(dir), (FolderSnapshot{{"in", "file of input"}}));
}

#ifndef _WIN32
// A run stopped by a signal, in a child process: it ends as the signal ends
// it, and what it leaves.
struct Stopped {
    // The number of the signal that ended the child, or its exit status negated: -1 when the
    // output did not open, -2 when the child outlived the signal. No negative value can equal a
    // signal number, so one comparison tells them all apart.
    int signal;
    FolderSnapshot left;
};

// Forks a child that opens the output and raises stop on itself, while the parent waits and then
// looks at the folder. The signal needs a process of its own, because it is expected to kill the
// one that receives it.
Stopped stop_a_run(const fs::path& dir, PathChange before, bool write_first, int stop)
{
    // Runs in the parent before the fork, so the path is ready when the child opens it.
    before(dir);
    const std::string path = (dir / "out.pzk").string();
    const pid_t child = fork();
    if (child == 0) {
        // Set up in the child only, and before the open, so that the handling is in place by the
        // time there is a file to remove. The test process keeps its own signal handling.
        set_up_signals();
        Output output(path.c_str(), std::nullopt);
        int error = 0;
        if (open_output(output, error) != Opening::opened) {
            // The child leaves with _exit, never by returning: it would otherwise run on as a
            // second copy of the test, remove the shared temporary folder and print buffered
            // output twice.
            _exit(1);
        }
        if (write_first) {
            // Another run's grid, written before this run is stopped.
            write_bytes(dir / "out.pzk", text("another run's"));
        }
        // Reaching the line after this one means that the signal did not end the process.
        raise(stop);
        _exit(2);
    }
    int status = 0;
    // The snapshot below is taken only after the child is gone, when whatever the stop removes has
    // been removed.
    waitpid(child, &status, 0);
    return Stopped{WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status), folder_snapshot(dir)};
}

// A stop removes less than discard_output does: the file must have been made by this run and still
// be empty. A file that was there before stays even if it is empty, and one the run made stays
// once another run has written into it.
TEST(OutputStop, RemovesOnlyAnEmptyFileTheRunCreatedAndEndsAsTheStopWould)
{
    struct StopCase {
        const char* name;
        PathChange before;
        bool write_first;
        FolderSnapshot left;
    };
    const std::vector<StopCase> cases{
        {"created by the run", no_change, false, {}},
        {"there before", earlier_file, false, {{"out.pzk", "file of earlier"}}},
        {"there before, empty", empty_file, false, {{"out.pzk", "file of "}}},
        {"written into by another run", no_change, true, {{"out.pzk", "file of another run's"}}},
        {"created behind a link to nothing",
         link_to_nothing,
         false,
         {{"out.pzk", "link to sub/made.pzk"}, {"sub", "folder"}}},
    };
    for (const StopCase& c : cases) {
        // Each signal gets its own folder and its own child, since a child survives no more than
        // one of them.
        for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(testing::Message() << c.name << ", signal " << stop);
            const TempDir temp;
            const fs::path& dir = temp.path();
            const Stopped stopped = stop_a_run(dir, c.before, c.write_first, stop);
            EXPECT_EQ(stopped.signal, stop);
            EXPECT_EQ(stopped.left, c.left);
        }
    }
}

// Counts the entries of /proc/self/fd, one for each descriptor this process has open. The listing
// holds a descriptor itself and counts it every time, so only the difference between two calls has
// a meaning.
std::size_t open_descriptors()
{
    const fs::directory_iterator listing("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(listing), fs::end(listing)));
}

// Whatever the last step meets, it closes every descriptor the run opened:
// the output's, the lock's, and those of a second open.
TEST(OutputDescriptors, TheLastStepClosesAllThatTheRunOpened)
{
    // The snapshots are left empty because this test never compares the folder, only the number of
    // descriptors.
    const std::vector<Case> cases{
        {"created by the run", no_change, no_change, {}},
        {"there before", earlier_file, no_change, {}},
        {"the file moved away", no_change, file_moved_away, {}},
        {"a folder put there", no_change, folder_put_there, {}},
        {"a link to nothing", link_to_nothing, no_change, {}},
        {"a link to nothing retargeted", link_to_nothing, link_retargeted, {}},
    };
    // Taken once for the whole test, so a descriptor lost in one case makes the later ones fail
    // too. The first failure is the one to look at.
    const std::size_t before = open_descriptors();
    for (const Case& c : cases) {
        for (const bool succeeds : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (succeeds ? ", a success" : ", a failure"));
            const TempDir temp;
            run(temp.path(), c, [succeeds](Output& output) {
                int error = 0;
                if (succeeds) {
                    // The result doesn't matter here. With a folder at out.pzk the finish fails by
                    // design, and it must close its descriptors all the same.
                    static_cast<void>(finish_output(output, text("content"), error));
                } else {
                    discard_output(output);
                }
            });
            EXPECT_EQ(open_descriptors(), before);
        }
    }
    {
        SCOPED_TRACE("the input refused");
        const TempDir temp;
        write_bytes(temp / "in", text("input"));
        const std::string path = (temp / "in").string();
        std::optional<FileIdentity> input;
        {
            const std::optional<InputFile> file = open_input_file(path.c_str());
            ASSERT_TRUE(file);
            input = file->identity;
        }
        Output output(path.c_str(), input);
        int error = 0;
        EXPECT_EQ(open_output(output, error), Opening::is_input);
        // output is still alive at this point, so the refused open itself must have closed what it
        // opened, with no help from a destructor.
        EXPECT_EQ(open_descriptors(), before);
    }
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "standard output, a success" : "standard output, a failure");
        Output output("-", std::nullopt);
        int error = 0;
        ASSERT_EQ(open_standard_output(output, error), Opening::opened);
        if (succeeds) {
            // Nothing to write: standard output stays as the test runner has it.
            EXPECT_TRUE(finish_output(output, {}, error));
        } else {
            discard_output(output);
        }
        // As above, output still exists while the descriptors are counted, so it is the last step
        // that has to restore the number.
        EXPECT_EQ(open_descriptors(), before);
    }
}

// What a stop removes follows the run's last open: nothing once that is
// taken back, and only the newest file when a second open made one.
TEST(OutputStop, RemovesOnlyWhatTheLastOpenArmed)
{
    // Each row opens one or two files, may take the removal back, and lists the files that must
    // outlive SIGTERM. All of them are empty and made by the child, so only the removal that is
    // armed decides which one goes.
    struct StopCase {
        const char* name;
        // The first path is the longer one, so a stored name that was only partly replaced by the
        // second would not lead to b.pzk, and the case would fail.
        bool second_open; // a second, shorter path opened after the first
        bool taken_back;  // then the stop's removal taken back
        FolderSnapshot left;
    };
    const std::vector<StopCase> cases{
        {"taken back", false, true, {{"a-longer-name.pzk", "file of "}}},
        {"a second open", true, false, {{"a-longer-name.pzk", "file of "}}},
        {"a second open, taken back", true, true, {{"a-longer-name.pzk", "file of "}, {"b.pzk", "file of "}}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const fs::path& dir = temp.path();
        const pid_t child = fork();
        if (child == 0) {
            set_up_signals();
            int error = 0;
            // Both handles stay in scope until the signal, so the files are still held open when
            // the stop comes.
            const std::optional<OutputHandle> first = open_output_file((dir / "a-longer-name.pzk").c_str(), error);
            const std::optional<OutputHandle> second =
                c.second_open ? open_output_file((dir / "b.pzk").c_str(), error) : std::nullopt;
            if (!first || (c.second_open && !second)) {
                _exit(1);
            }
            if (c.taken_back) {
                // A null path disarms the removal altogether. It doesn't fall back to the file
                // opened before, as the last row shows, where both files stay.
                remove_output_on_stop(nullptr);
            }
            raise(SIGTERM);
            _exit(2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // WTERMSIG has a meaning only when WIFSIGNALED holds, so that is tested first.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_EQ(folder_snapshot(dir), c.left);
    }
}
#endif

// Standard output goes where the run's report would: it is told from the
// output path by the file, or on Windows the console, it writes into.
TEST(StandardOutputName, IsTheFileOrConsoleStandardOutputWritesInto)
{
    const TempDir temp;
    const fs::path redirected = temp.path() / "res.pzk";
    const fs::path other = temp.path() / "other.pzk";
    // This file has to exist, so that the answer for it comes from comparing two real files and
    // not from a name that leads nowhere.
    write_bytes(other, {});
    std::vector<std::pair<std::string, bool>> names{{redirected.string(), true}, {other.string(), false}};
#ifdef _WIN32
    auto* const saved = GetStdHandle(STD_OUTPUT_HANDLE);
    // Sharing for reading and writing lets the file be opened a second time while it serves as
    // standard output.
    auto* const file = CreateFileA(redirected.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    std::vector<bool> named;
    for (const auto& [name, expected] : names) {
        named.push_back(names_standard_output(name.c_str()));
    }
    // Put back before the file is closed, so standard output never refers to a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
#else
    names.emplace_back("/dev/stdout", true);
#ifdef __linux__
    names.emplace_back("/proc/self/fd/1", true);
#endif
    // A second descriptor for the real standard output. The dup2 below closes descriptor 1, and
    // without this copy there would be no way back.
    const int saved = dup(STDOUT_FILENO);
    const int file = open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Nothing is printed until standard output is back.
    std::vector<bool> named;
    dup2(file, STDOUT_FILENO);
    for (const auto& [name, expected] : names) {
        named.push_back(names_standard_output(name.c_str()));
    }
    // Closes the redirected file on descriptor 1 and restores the original, so that the checks
    // below can print.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
#endif
    for (std::size_t i = 0; i < names.size(); ++i) {
        // named was filled in the order of names, so the same index belongs to both.
        EXPECT_EQ(named[i], names[i].second) << names[i].first;
    }
}

#ifdef _WIN32
TEST(StandardOutputName, IsTheConsoleByItsDeviceNames)
{
    // Read before AllocConsole, which may set the standard handles itself.
    auto* const saved = GetStdHandle(STD_OUTPUT_HANDLE);
    AllocConsole();
    // GetConsoleMode needs a handle with read access, so writing alone would not be enough.
    auto* const console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
        GTEST_SKIP() << "no console here to be standard output (Wine without a display gives none)";
    }
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    // The answers are kept and checked only after standard output is back, as a failure message
    // would otherwise go to the console.
    const bool con = names_standard_output("CON");
    const bool conout = names_standard_output("CONOUT$");
    const bool file = names_standard_output("out.pzk");
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(console);
    EXPECT_TRUE(con);
    EXPECT_TRUE(conout);
    EXPECT_FALSE(file);
}
#endif

} // namespace
