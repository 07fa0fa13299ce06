#include "tests/tool_runner.h"

#include <sys/wait.h>
#include <unistd.h>

ToolRun run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory)
{
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return ToolRun{-1, {}};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(directory.c_str()) == 0) {
            execv(ZUBRIK_EXE, argv.data());
        }
        _exit(127);
    }
    close(pipe_ends[1]);
    ToolRun run{-1, {}};
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exit_status = WEXITSTATUS(status);
    }
    return run;
}

std::string console_text(const std::string& text)
{
    return text;
}
