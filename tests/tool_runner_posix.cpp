/*
 * Runs programs as child processes for tests, feeds their input and collects what they print and
 * how they end. start_program forks and hands back a Running; finish_program consumes it, serving
 * its pipes in one poll loop until both outputs close or the time limit passes. The process ID
 * ties the two together: it is positive while a child is still to be reaped, and EndRunningProgram
 * kills and reaps just in that case. Further helpers run a job in a forked copy of the test, or
 * hold a tool in mid-read through a FIFO.
 */
#include <chrono>
#include <csignal>
#include <cstddef>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tool_runner.h"

// Both ends of a pipe, closed when it goes.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
    // With O_CLOEXEC no pipe end outlives execv by itself; the copies dup2 makes as the child's
    // standard streams lack the flag and stay open.
    bool open() { return pipe2(ends, O_CLOEXEC) == 0; }
    void close_end(int end)
    {
        // The value -1 marks a closed end, so closing twice does nothing, and poll skips such an
        // entry.
        if (ends[end] >= 0) {
            close(ends[end]);
            ends[end] = -1;
        }
    }
};

struct RunningProgram {
    pid_t pid = -1; // also its process group's
    Pipe in, out, err;
    // No value gives the program /dev/null; an empty vector gives it a pipe that is closed without
    // a byte.
    std::optional<std::vector<std::uint8_t>> input;
    std::chrono::steady_clock::time_point started;
};

namespace {

// Ends the program and whatever it started in its process group, such as a
// shell's background job that would hold its pipes open.
void end_group(RunningProgram& program)
{
    // A negative ID addresses the whole group. The second kill reaches a child that has not yet
    // got as far as its setpgid.
    kill(-program.pid, SIGKILL);
    kill(program.pid, SIGKILL);
}

} // namespace

void EndRunningProgram::operator()(RunningProgram* program) const
{
    if (program->pid > 0) {
        // The kill comes before the wait, which would otherwise block until the program ended by
        // itself.
        end_group(*program);
        waitpid(program->pid, nullptr, 0);
    }
    delete program;
}

Running start_program(const std::string& program, const std::vector<std::string>& words,
                      const std::filesystem::path& directory, const std::optional<std::vector<std::uint8_t>>& input,
                      const Redirections& redirections)
{
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    Running running(new RunningProgram);
    running->input = input;
    // The time limit counts from here, not from the call of finish_program.
    running->started = std::chrono::steady_clock::now();
    Pipe& in = running->in;
    Pipe& out = running->out;
    Pipe& err = running->err;
    if (!in.open() || !out.open() || !err.open()) {
        return running;
    }
    if (redirections.output_reader_gone) {
        // Closed before the fork, so that the child inherits no reader either and its writes meet
        // a broken pipe.
        out.close_end(0);
    }
    // A program that ends without reading all of its input must not take the
    // test down with SIGPIPE; the program itself gets the default back.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own lets end_group reach the program's descendants without hitting the
        // test runner.
        setpgid(0, 0);
        std::signal(SIGPIPE, SIG_DFL);
        if (redirections.input_closed) {
            close(STDIN_FILENO);
        } else {
            const int standard_input = input ? in.ends[0] : open("/dev/null", O_RDONLY);
            dup2(standard_input, STDIN_FILENO);
        }
        const int standard_output = redirections.output_file
                                        ? open(redirections.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                        : out.ends[1];
        if (standard_output < 0) {
            _exit(127);
        }
        dup2(standard_output, STDOUT_FILENO);
        dup2(err.ends[1], STDERR_FILENO);
        // The program starts with its three streams alone, whatever the test
        // runner inherited, so that a test can count its descriptors.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        // The output file was opened before this, so its relative path starts from the runner's
        // directory, while a relative program path starts from the new one. execv returns only on
        // failure.
        if (chdir(directory.c_str()) == 0) {
            execv(program.c_str(), argv.data());
        }
        // _exit skips the exit handlers and buffered output that the fork copied from the test
        // runner.
        _exit(127);
    }
    running->pid = child;
    // The parent must drop its copies of the child's ends: while it held a write end, reading the
    // outputs would never come to an end.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    if (!input) {
        in.close_end(1);
    } else {
        // A blocking write of a large input could deadlock: the runner waits for room in the pipe
        // while the program waits for its output to be read.
        fcntl(in.ends[1], F_SETFL, O_NONBLOCK);
    }
    return running;
}

ToolRun finish_program(Running program)
{
    return finish_program(std::move(program), RUN_TIME_LIMIT);
}

ToolRun finish_program(Running program, std::chrono::milliseconds time_limit)
{
    const auto deadline = program->started + time_limit;
    Pipe& in = program->in;
    Pipe& out = program->out;
    Pipe& err = program->err;
    const std::optional<std::vector<std::uint8_t>>& input = program->input;
    const auto left = [&] {
        const auto now = std::chrono::steady_clock::now();
        // Rounded up, so 0.4 ms left gives 1, and 0 means the deadline has been reached.
        return now < deadline ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count() : 0;
    };
    ToolRun run{-1, {}, {}};
    std::size_t fed = 0;
    bool overran = false;
    while (out.ends[0] >= 0 || err.ends[0] >= 0) {
        pollfd watched[3] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}, {in.ends[1], POLLOUT, 0}};
        const int ready = poll(watched, 3, static_cast<int>(left()));
        if (ready < 0) {
            break;
        }
        if (ready == 0) {
            overran = true;
            break;
        }
        std::string* into[2] = {&run.output, &run.errors};
        Pipe* from[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not POLLIN alone: once the writers are gone poll may report just a
            // hang-up, and the read that then returns 0 closes the end.
            if (watched[i].revents != 0) {
                char buffer[4096];
                const ssize_t got = read(from[i]->ends[0], buffer, sizeof buffer);
                if (got > 0) {
                    into[i]->append(buffer, static_cast<std::size_t>(got));
                } else {
                    from[i]->close_end(0);
                }
            }
        }
        if (watched[2].revents != 0) {
            // The input is looked into only while its write end is open, which start_program
            // leaves so only when there is one. An empty input puts 0 and closes the pipe at once;
            // a reader that has gone makes write fail, which closes it too.
            const ssize_t put = fed < input->size() ? write(in.ends[1], input->data() + fed, input->size() - fed) : 0;
            if (put > 0) {
                fed += static_cast<std::size_t>(put);
            }
            if (put <= 0 || fed == input->size()) {
                in.close_end(1);
            }
        }
    }
    // A program that closed its outputs but still reads its input needs this end of file to
    // finish.
    in.close_end(1);
    if (program->pid <= 0) {
        return run;
    }
    // Its streams closed, a program that does not end either is waited for
    // only until the deadline too.
    int status = 0;
    pid_t waited = 0;
    while (!overran && (waited = waitpid(program->pid, &status, WNOHANG)) == 0) {
        overran = left() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (overran) {
        end_group(*program);
        waitpid(program->pid, nullptr, 0);
        // Once reaped, the ID may be given to another process, so the deleter must not signal it.
        program->pid = -1;
        run.errors += "[the test's runner ended the program: still running after " +
                      std::to_string(time_limit.count()) + " ms]\n";
        return run;
    }
    if (waited == program->pid) {
        program->pid = -1;
        if (WIFEXITED(status)) {
            run.exit_status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            run.signal = WTERMSIG(status);
        }
    }
    return run;
}

ToolRun run_program(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& directory, const std::optional<std::vector<std::uint8_t>>& input,
                    const Redirections& redirections)
{
    return finish_program(start_program(program, words, directory, input, redirections));
}

// Takes over the descriptor and closes it. On a pipe it blocks until the last write end is closed.
std::string read_until_end(int descriptor)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return text;
}

// The job runs in a forked copy, so its changes to memory stay there; only the report, through the
// pipe, and the exit status come back. A job ended by a signal gives status -1.
IsolatedRun in_child_process(const std::function<IsolatedRun()>& job)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return IsolatedRun{-1, "no pipe for the report"};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const IsolatedRun run = job();
        const bool sent =
            write(report[1], run.report.data(), run.report.size()) == static_cast<ssize_t>(run.report.size());
        _exit(sent ? run.exit_status : 1);
    }
    // Left open, this write end would keep read_until_end waiting forever.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return IsolatedRun{-1, "no child process"};
    }
    // Read before waiting: a report larger than the pipe holds would block the child, and waitpid
    // with it.
    const std::string text = read_until_end(report[0]);
    int status = 0;
    const bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status);
    return IsolatedRun{exited ? WEXITSTATUS(status) : -1, text};
}

void signal_program(const Running& program, int signal)
{
    kill(program->pid, signal);
}

// Looks through the process's open descriptors in /proc, up to 1000 times 10 ms apart, so it gives
// up after roughly ten seconds.
bool wait_until_open(const Running& program, const std::filesystem::path& path)
{
    const std::filesystem::path descriptors = "/proc/" + std::to_string(program->pid) + "/fd";
    // The links in /proc show resolved absolute paths, so the path must be resolved to compare
    // equal.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path);
    for (int tries = 0; tries < 1000; ++tries) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            // A descriptor closed since it was listed gives an empty path and an error code, not
            // an exception.
            if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

PausedInput::PausedInput(const std::filesystem::path& directory)
{
    static int serial = 0;
    path_ = (directory / ("paused-" + std::to_string(++serial) + ".bmp")).string();
    mkfifo(path_.c_str(), 0600);
}

PausedInput::~PausedInput()
{
    end();
}

bool PausedInput::connect()
{
    // Opened without waiting, the FIFO has no reader until the tool opens it.
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Clears O_NONBLOCK, so that send waits for room in the FIFO instead of failing when
            // it is full.
            fcntl(fd, F_SETFL, 0);
            handle_ = fd;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// With SIGPIPE ignored, a reader that has gone shows as a failed write and returns false. Without
// a connection it returns false too, unless there are no bytes to send.
bool PausedInput::send(const std::vector<std::uint8_t>& bytes)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t sent = 0;
    while (handle_ >= 0 && sent < bytes.size()) {
        const ssize_t put = write(static_cast<int>(handle_), bytes.data() + sent, bytes.size() - sent);
        if (put <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return sent == bytes.size();
}

// Closing the write end is what gives the reader its end of file. A second call, such as the
// destructor's, does nothing.
void PausedInput::end()
{
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

ToolRun run_tool_on_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory)
{
    return run_tool({"zubrik", "/dev/stdin", "out.pzk"}, directory, input);
}

std::string console_text(const std::string& text)
{
    return text;
}
