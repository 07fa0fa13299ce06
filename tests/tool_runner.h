#pragma once

// Runs the built programs as a user's shell would, and gives each test a
// folder of its own.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// For the POSIX runner's time limit alone: a Windows test compiled for code
// page 932 includes this header, and <chrono> spells a µ that it lacks.
#ifndef _WIN32
#include <chrono>
#include <functional>
#endif

struct ToolRun {
    int exit_status;    // -1 when the program did not start or did not exit by itself
    std::string output; // standard output, bytes as written
    std::string errors; // standard error, bytes as written
    int signal = 0;     // POSIX: the signal that ended the program, if one did
};

// Standard streams as a user's shell may leave them instead of the default:
// input from the null device or fed through a pipe, output and errors
// captured.
struct Redirections {
    bool input_closed = false;                        // as `<&-` (POSIX only)
    std::optional<std::filesystem::path> output_file; // as `>FILE`, not captured then (POSIX only)
    bool output_reader_gone = false;                  // as `| true`: a pipe whose reader is gone at the start
};

// Runs `program` in `directory` with `words` as its command-line words, the
// first being the invocation name exactly as a user would have typed it; with
// no words at all the program starts with an empty argument vector. The
// program's standard input is the null device, or a pipe that carries
// `input` and then ends.
ToolRun run_program(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& directory,
                    const std::optional<std::vector<std::uint8_t>>& input = std::nullopt,
                    const Redirections& redirections = {});

// A program started by start_program and not yet waited for. Going, it ends
// the program and waits for it.
struct RunningProgram;
struct EndRunningProgram {
    void operator()(RunningProgram* program) const;
};
using Running = std::unique_ptr<RunningProgram, EndRunningProgram>;

// Starts a program as run_program does, without waiting for it.
Running start_program(const std::string& program, const std::vector<std::string>& words,
                      const std::filesystem::path& directory,
                      const std::optional<std::vector<std::uint8_t>>& input = std::nullopt,
                      const Redirections& redirections = {});

// Feeds the program its input, reads what it writes and waits for it to end.
ToolRun finish_program(Running program);

#ifndef _WIN32
// How long a program may run, from its start to its end and its streams'
// closing. The runner then ends it and all it started in its process group,
// and gives no exit status or signal but a line on errors that says so: a
// program that waits for what never comes fails its test, well before the
// test's own time runs out, and the test still removes its folders.
inline constexpr std::chrono::seconds RUN_TIME_LIMIT{60};

// As finish_program, with a time limit of its own.
ToolRun finish_program(Running program, std::chrono::milliseconds time_limit);

// What `descriptor` gives until its end or an error; it is closed then.
std::string read_until_end(int descriptor);

// A job run in a child process: its exit status and what it reported.
struct IsolatedRun {
    int exit_status; // -1 when it did not exit by itself
    std::string report;
};

// The exit status of a child that could not set up what its job needs; its
// report says why.
inline constexpr int NOT_SET_UP = 77;

// Runs `job` in a child process, which may change its root, its mounts or
// its user without touching the tests', and gives the status and report
// that the job gave (exit status 1 when its report could not be sent).
IsolatedRun in_child_process(const std::function<IsolatedRun()>& job);

void signal_program(const Running& program, int signal);

// Waits, up to ten seconds, until the program holds the file at `path` open,
// as /proc tells; false when it does not.
bool wait_until_open(const Running& program, const std::filesystem::path& path);
#endif

// An input that the tool waits on while the test feeds it in parts: a FIFO,
// or on Windows a named pipe that the test serves.
class PausedInput {
public:
    explicit PausedInput(const std::filesystem::path& directory);
    PausedInput(const PausedInput&) = delete;
    PausedInput& operator=(const PausedInput&) = delete;
    ~PausedInput();
    // What the tool is given as input_file.
    const std::string& path() const { return path_; }
    // Waits until the tool has opened it; false after ten seconds.
    bool connect();
    bool send(const std::vector<std::uint8_t>& bytes);
    // The input ends here.
    void end();

private:
    std::string path_;
    std::intptr_t handle_ = -1;
};

// The built zubrik, as run_program runs it.
ToolRun run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory,
                 const std::optional<std::vector<std::uint8_t>>& input = std::nullopt,
                 const Redirections& redirections = {});

// The path of the built zubrik, for a test that starts it through another
// program.
std::string tool_program();

// The built zubrik converting `input` that reaches it through a pipe into
// out.pzk in `directory`: its standard input, opened as /dev/stdin, or on
// Windows a named pipe of the test's own that it opens by name, \\.\pipe\....
ToolRun run_tool_on_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory);

#ifdef _WIN32
// How long another client holds the named pipe of run_tool_on_busy_pipe: long
// enough for the tool to start and find the pipe busy.
inline constexpr unsigned BUSY_PIPE_MILLISECONDS = 2000;

// As run_tool_on_pipe, on a named pipe of one instance that another client
// holds when the tool starts and lets go BUSY_PIPE_MILLISECONDS later.
ToolRun run_tool_on_busy_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory);
#endif

// A fresh empty folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Every name in a folder and below it, relative and with '/', and what it
// holds: "folder", "link to TARGET", "special file", or "file of " and its
// bytes.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot folder_snapshot(const std::filesystem::path& folder);

// Console text as the platform writes it: each line feed as its line end.
std::string console_text(const std::string& text);

// A path as the result line shows it: as it is, or with A to Z lowered where
// file names ignore case.
std::string shown_path(std::string path);

// The tool's result line for a written path.
std::string result_line(const std::filesystem::path& path);
