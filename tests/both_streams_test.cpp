// Both tools with standard input and output one socket or one terminal, as
// inetd, systemd's socket activation or socat's EXEC start a program, or as a
// user types `zubrik - -` at a prompt: what is written there never comes back
// as what is read, so the output is no overwrite of the input.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/expected_texts.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Ran {
    Bytes output; // what came back through the shared stream
    std::string errors;
    int exit_status = -1;
};

// Reads from `descriptor` until `wanted` bytes came, it ends, or two seconds
// pass without a byte.
Bytes read_back(int descriptor, std::size_t wanted)
{
    Bytes got;
    while (got.size() < wanted) {
        pollfd watched{descriptor, POLLIN, 0};
        if (poll(&watched, 1, 2000) <= 0) {
            break;
        }
        std::uint8_t buffer[4096];
        const ssize_t part = read(descriptor, buffer, sizeof buffer);
        if (part <= 0) {
            break;
        }
        got.insert(got.end(), buffer, buffer + part);
    }
    return got;
}

// Runs `program` with `words`, its standard input and output both `stream`,
// after writing `input` into `peer`, the stream's other end; `wanted` bytes
// are read back from `peer`. `end_input` ends the input where the stream can.
Ran run_on(int stream, int peer, const std::string& program, const std::vector<std::string>& words, const Bytes& input,
           std::size_t wanted, void (*end_input)(int peer))
{
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(stream, STDIN_FILENO);
        dup2(stream, STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        close_range(STDERR_FILENO + 1, ~0U, 0);
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errors[1]);
    Ran ran;
    if (write(peer, input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
        end_input(peer);
        ran.output = read_back(peer, wanted);
    }
    // A program still waiting on a terminal's input that never ends is ended.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++waited) {
        usleep(50'000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    if (WIFEXITED(status)) {
        ran.exit_status = WEXITSTATUS(status);
    }
    ran.errors = read_until_end(errors[0]);
    return ran;
}

// One end of a socket pair as both streams; the input ends as the peer
// shuts down its side for writing.
Ran run_on_socket(const std::string& program, const std::vector<std::string>& words, const Bytes& input,
                  std::size_t wanted)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {};
    }
    const Ran ran = run_on(ends[1], ends[0], program, words, input, wanted,
                           [](int peer) { static_cast<void>(shutdown(peer, SHUT_WR)); });
    close(ends[0]);
    close(ends[1]);
    return ran;
}

// The end of a terminal's input at a prompt: end-of-file typed after the
// line, and again at the start of the next, which reads as the end.
void type_end_of_file(int peer)
{
    const char end_of_file[] = {4, 4};
    EXPECT_EQ(write(peer, end_of_file, sizeof end_of_file), static_cast<ssize_t>(sizeof end_of_file));
}

void leave_open(int)
{
}

// A pseudo-terminal as both streams, its bytes passed as they are but for
// one: with `lines` the input is read a line at a time, as a terminal at a
// prompt is, and it ends with end-of-file (Ctrl-D) typed twice; else it is
// raw and never ends.
Ran run_on_terminal(const std::string& program, const std::vector<std::string>& words, const Bytes& input,
                    std::size_t wanted, bool lines)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return {};
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
        close(master);
        return {};
    }
    const termios line_mode = mode;
    cfmakeraw(&mode);
    if (lines) {
        // Lines and end-of-file, and nothing else: no echo, no signals, no
        // other editing characters, no translation either way.
        mode.c_lflag |= ICANON;
        mode.c_cc[VEOF] = line_mode.c_cc[VEOF];
    }
    Ran ran;
    if (tcsetattr(terminal, TCSANOW, &mode) == 0) {
        ran = run_on(terminal, master, program, words, input, wanted, lines ? type_end_of_file : leave_open);
    }
    close(terminal);
    close(master);
    return ran;
}

// False where no pseudo-terminal can be made, as in a chroot without
// /dev/pts.
bool pseudo_terminals_here()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return false;
    }
    close(master);
    return true;
}

// A pzk file whose bytes a terminal passes as they are, in one line: letters.
Bytes typed_grid()
{
    Bytes grid(768);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        grid[i] = static_cast<std::uint8_t>('A' + i % 26);
    }
    return grid;
}

TEST(BothStreams, OneSocketOrTerminalAsInputAndOutputConvertsAsTwoWould)
{
    // Top-down: the tool has read all it needs when the last of its rows
    // arrives, so a terminal's input that never ends is no matter.
    const Bytes bitmap = bmp_24(16, 16, true, test_picture);
    const Bytes grid = expected_pzk(16, 16, test_picture);
    const std::string done = console_text("output_file:\n    -\n");
    for (const bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "a socket" : "a terminal");
        if (!socket && !pseudo_terminals_here()) {
            GTEST_SKIP() << "no pseudo-terminal can be made here";
        }
        const std::vector<std::string> words{"zubrik", "-", "-"};
        const Ran ran = socket ? run_on_socket(tool_program(), words, bitmap, grid.size())
                               : run_on_terminal(tool_program(), words, bitmap, grid.size(), false);
        EXPECT_EQ(ran.errors, done);
        EXPECT_EQ(ran.output, grid);
        EXPECT_EQ(ran.exit_status, 0);
    }
}

TEST(BothStreams, PzkViewWritesItsBitmapIntoTheSocketOrTerminalItReads)
{
    const TempDir dir;
    const Bytes grid = typed_grid();
    write_bytes(dir / "in.pzk", grid);
    run_program(PZKVIEW_EXE, {"pzkview", "--scale", "1", "in.pzk", "alone.bmp"}, dir.path());
    const Bytes bitmap = read_bytes(dir / "alone.bmp");
    ASSERT_FALSE(bitmap.empty());
    for (const bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "a socket" : "a terminal");
        if (!socket && !pseudo_terminals_here()) {
            GTEST_SKIP() << "no pseudo-terminal can be made here";
        }
        const std::vector<std::string> words{"pzkview", "--scale", "1", "-", "-"};
        const Ran ran = socket ? run_on_socket(PZKVIEW_EXE, words, grid, bitmap.size())
                               : run_on_terminal(PZKVIEW_EXE, words, grid, bitmap.size(), true);
        EXPECT_EQ(ran.errors, "");
        EXPECT_EQ(ran.output, bitmap);
        EXPECT_EQ(ran.exit_status, 0);
    }
}

} // namespace
