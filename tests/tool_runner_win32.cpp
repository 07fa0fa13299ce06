/*
 * Starts programs with CreateProcess, joins their standard streams to pipes, and serves named
 * pipes as inputs that come late or are busy. start_program hands the test's pipe ends to a
 * RunningProgram and drops its own handles to the child's ends on return. finish_program then
 * moves the streams with blocking calls, so input and errors each get a thread beside the one that
 * reads output; a program that did not start gives status -1 and the failure text as output. A
 * non-null process handle marks a program still to be waited for, and the deleter ends it if
 * finish_program has not cleared it.
 */
#include "tests/tool_runner.h"

#include <thread>

#include <windows.h>

namespace {

// Quotes a word the way the C runtime's command-line split takes it apart.
std::string quoted(const std::string& word)
{
    // Backslashes matter to the split just before a quote, so such a word can go as it is. An
    // empty word needs its quotes, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        return word;
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The backslashes held back so far are doubled before a quote, and one more escapes the
        // quote itself: one backslash and a quote become three backslashes and a quote. Before
        // another character they go out unchanged.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

} // namespace

// A handle closed when it goes.
struct Handle {
    HANDLE handle = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset()
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = nullptr;
    }
};

namespace {

void read_all(HANDLE from, std::string& into)
{
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into.append(buffer, got);
    }
}

} // namespace

struct RunningProgram {
    PROCESS_INFORMATION process{};
    Handle in_write, out_read, err_read;
    std::optional<std::vector<std::uint8_t>> input;
    // Tells finish_program that out_read was closed at the start and must not be read.
    bool output_reader_gone = false;
    std::string failure; // why the program did not start
};

void EndRunningProgram::operator()(RunningProgram* program) const
{
    if (program->process.hProcess != nullptr) {
        TerminateProcess(program->process.hProcess, 1);
        // TerminateProcess returns before the process is gone; its files and current folder may
        // stay in use until this wait ends, which would keep the test's folder from being removed.
        WaitForSingleObject(program->process.hProcess, INFINITE);
        CloseHandle(program->process.hThread);
        CloseHandle(program->process.hProcess);
    }
    delete program;
}

Running start_program(const std::string& program, const std::vector<std::string>& words,
                      const std::filesystem::path& directory, const std::optional<std::vector<std::uint8_t>>& input,
                      const Redirections& redirections)
{
    std::string command_line;
    for (const std::string& word : words) {
        if (!command_line.empty()) {
            command_line += ' ';
        }
        command_line += quoted(word);
    }

    Running running(new RunningProgram);
    running->input = input;
    running->output_reader_gone = redirections.output_reader_gone;
    // CreatePipe makes both ends inheritable; the test's ends are taken out again below. A child
    // holding in_write would keep its own input from ending.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // Closed on return, when the child has its own copies; kept open, out_write and err_write
    // would keep read_all from ever ending.
    Handle in_read, out_write, err_write;
    if (!CreatePipe(&in_read.handle, &running->in_write.handle, &inheritable, 0) ||
        !CreatePipe(&running->out_read.handle, &out_write.handle, &inheritable, 0) ||
        !CreatePipe(&running->err_read.handle, &err_write.handle, &inheritable, 0)) {
        running->failure = "CreatePipe failed with error " + std::to_string(GetLastError());
        return running;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(running->in_write.handle, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(running->out_read.handle, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(running->err_read.handle, HANDLE_FLAG_INHERIT, 0);
    if (redirections.output_reader_gone) {
        running->out_read.reset();
    }
    Handle null_device;
    if (!input) {
        null_device.handle = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr);
    }
    // As cmd.exe opens `>FILE`.
    Handle output_file;
    if (redirections.output_file) {
        output_file.handle = CreateFileA(redirections.output_file->string().c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS, 0, nullptr);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? in_read.handle : null_device.handle;
    startup.hStdOutput = redirections.output_file ? output_file.handle : out_write.handle;
    startup.hStdError = err_write.handle;
    const std::string folder = directory.string();
    // The program is named apart from the command line, so the first word can be whatever name a
    // test wants the program to see.
    if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                        &startup, &running->process)) {
        running->failure = "CreateProcess failed with error " + std::to_string(GetLastError());
        running->process = PROCESS_INFORMATION{};
    }
    return running;
}

ToolRun finish_program(Running program)
{
    ToolRun run{-1, {}, {}};
    if (program->process.hProcess == nullptr) {
        run.output = program->failure;
        return run;
    }
    // Fed from a thread because WriteFile blocks on a full pipe: a program that writes while it
    // reads would stop on its own full output, with no one reading it.
    std::thread feeder([&] {
        const std::optional<std::vector<std::uint8_t>>& input = program->input;
        if (input) {
            DWORD put = 0;
            std::size_t fed = 0;
            while (fed < input->size() && WriteFile(program->in_write.handle, input->data() + fed,
                                                    static_cast<DWORD>(input->size() - fed), &put, nullptr)) {
                fed += put;
            }
        }
        program->in_write.reset();
    });
    std::thread error_reader([&] { read_all(program->err_read.handle, run.errors); });
    if (!program->output_reader_gone) {
        read_all(program->out_read.handle, run.output);
    }
    // The threads use `run` and `program`, so they are joined before either is read or cleared
    // below.
    error_reader.join();
    feeder.join();
    WaitForSingleObject(program->process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(program->process.hProcess, &status)) {
        run.exit_status = static_cast<int>(status);
    }
    CloseHandle(program->process.hThread);
    CloseHandle(program->process.hProcess);
    // The handles are closed: the deleter, which runs as this returns, must not use them again.
    program->process = PROCESS_INFORMATION{};
    return run;
}

ToolRun run_program(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& directory, const std::optional<std::vector<std::uint8_t>>& input,
                    const Redirections& redirections)
{
    return finish_program(start_program(program, words, directory, input, redirections));
}

PausedInput::PausedInput(const std::filesystem::path&)
{
    static int serial = 0;
    path_ = "\\\\.\\pipe\\zubrik-paused-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    handle_ = reinterpret_cast<std::intptr_t>(
        CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
}

PausedInput::~PausedInput()
{
    end();
}

bool PausedInput::connect()
{
    auto* const pipe = reinterpret_cast<HANDLE>(handle_);
    // A tool that opened the pipe before this call makes ConnectNamedPipe fail with
    // ERROR_PIPE_CONNECTED, which is a connection all the same.
    return pipe != INVALID_HANDLE_VALUE && (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
}

bool PausedInput::send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    DWORD put = 0;
    while (sent < bytes.size() && WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + sent,
                                            static_cast<DWORD>(bytes.size() - sent), &put, nullptr)) {
        sent += put;
    }
    return sent == bytes.size();
}

void PausedInput::end()
{
    auto* const pipe = reinterpret_cast<HANDLE>(handle_);
    if (pipe != INVALID_HANDLE_VALUE) {
        // Closing at once would drop what the tool has not read yet.
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
        // Marks the pipe as closed, so that the destructor's call does nothing after an explicit
        // end.
        handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
}

namespace {

// Feeds `input` to the first client that connects to `pipe`, then closes it.
std::thread serve(HANDLE pipe, const std::vector<std::uint8_t>& input)
{
    // The thread takes over `pipe` and closes it, but refers to `input`, which must live until the
    // thread is joined.
    return std::thread([pipe, &input] {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            std::size_t fed = 0;
            DWORD put = 0;
            while (fed < input.size() &&
                   WriteFile(pipe, input.data() + fed, static_cast<DWORD>(input.size() - fed), &put, nullptr)) {
                fed += put;
            }
            // Closing at once would drop what the tool has not read yet.
            FlushFileBuffers(pipe);
        }
        CloseHandle(pipe);
    });
}

// The tool on a named pipe of one instance, which, when `busy`, another
// client holds when the tool starts and lets go BUSY_PIPE_MILLISECONDS later.
ToolRun run_tool_on_named_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory,
                               bool busy)
{
    static int serial = 0;
    const std::string name =
        "\\\\.\\pipe\\zubrik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    const HANDLE pipe =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return ToolRun{-1, "CreateNamedPipe failed with error " + std::to_string(GetLastError()), {}};
    }
    const HANDLE other =
        busy ? CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) : INVALID_HANDLE_VALUE;
    if (busy && other == INVALID_HANDLE_VALUE) {
        CloseHandle(pipe);
        return ToolRun{-1, "the other client failed with error " + std::to_string(GetLastError()), {}};
    }
    // For a busy pipe the serving waits until the other client has let go; the thread object stays
    // empty until then, as assigning over a running one would end the process.
    std::thread server = busy ? std::thread() : serve(pipe, input);
    ToolRun run{-1, {}, {}};
    std::thread tool([&] { run = run_tool({"zubrik", name, "out.pzk"}, directory); });
    if (busy) {
        Sleep(BUSY_PIPE_MILLISECONDS);
        CloseHandle(other);
        // The instance takes no new client until it is disconnected from the old one, even though
        // that one has closed its handle.
        DisconnectNamedPipe(pipe);
        server = serve(pipe, input);
    }
    tool.join();
    // A tool that never opened the pipe leaves the server waiting for a
    // client: be that client, so that it ends.
    const HANDLE client = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) {
        CloseHandle(client);
    }
    server.join();
    return run;
}

} // namespace

ToolRun run_tool_on_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory)
{
    return run_tool_on_named_pipe(input, directory, false);
}

ToolRun run_tool_on_busy_pipe(const std::vector<std::uint8_t>& input, const std::filesystem::path& directory)
{
    return run_tool_on_named_pipe(input, directory, true);
}

std::string console_text(const std::string& text)
{
    std::string crlf;
    for (const char c : text) {
        // A carriage return goes in before each line feed, so an "a" and a line feed give a, CR,
        // LF; one already there is not looked for.
        if (c == '\n') {
            crlf.push_back('\r');
        }
        crlf.push_back(c);
    }
    return crlf;
}
