// libFuzzer harness: the tool's file job end to end. The fuzzer's bytes are
// written into an input file in a temporary folder of this process (under
// TMPDIR, else /tmp) and converted by convert_bmp into five outputs, each
// run checked against the conversion of the same bytes from memory to memory:
//
// - into a missing output: on success the file holds exactly the 768 bytes
//   the memory conversion wrote; on failure the stage is the memory
//   conversion's and no file is left;
// - over an existing output: the same, except that a failure up to the
//   creation of the output (stages 1 to 4) leaves the old file as it was;
// - into the input itself, the folder or a missing folder: refused at the
//   creation of the output, unless the input failed first, at the memory
//   conversion's stage.
//
// The input is never changed, and nothing else is ever left in the folder.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "convert/file_job.h"
#include "convert/memory_streams.h"
#include "convert/stage.h"
#include "convert/stream_job.h"

namespace {

std::string folder;
std::string input_path;
std::string output_path;

constexpr std::string_view OLD_CONTENT = "the pzk file of an earlier run\n";

// The folder and every file in it, whatever a run left there.
void remove_folder()
{
    if (DIR* const dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// A broken promise leaves no folder behind either: the input that broke it
// is the fuzzer's artifact.
void expect(bool promise)
{
    if (!promise) {
        remove_folder();
        std::abort();
    }
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    expect(file.good());
}

// The file's bytes, or none when it is missing.
std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::set<std::string> folder_names()
{
    std::set<std::string> names;
    DIR* const dir = opendir(folder.c_str());
    expect(dir != nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    closedir(dir);
    return names;
}

struct Run {
    bool ok;
    Stage stage;
};

Run run_file_job(const char* into)
{
    error_stage = STAGE_OPEN_INPUT;
    const bool ok = convert_bmp(input_path.c_str(), into);
    return {ok, error_stage};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* const base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zubrik-fuzz-XXXXXX";
    expect(mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    input_path = folder + "/in.bmp";
    output_path = folder + "/out.pzk";
    expect(std::atexit(remove_folder) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInput memory_input{{data, size}};
    MemoryOutput memory_output;
    error_stage = STAGE_OPEN_INPUT;
    const Run memory{convert_bmp_stream(memory_input_stream(memory_input), memory_output_target(memory_output)),
                     error_stage};
    const std::string expected(reinterpret_cast<const char*>(memory_output.bytes), memory_output.written);
    const std::string input(reinterpret_cast<const char*>(data), size);
    write_file(input_path, data, size);

    const auto check = [&](const Run& run, const std::optional<std::string>& old) {
        expect(run.ok == memory.ok && run.stage == memory.stage);
        const std::optional<std::string> left = read_file(output_path);
        if (run.ok) {
            expect(left == expected && expected.size() == 768);
        } else if (run.stage <= STAGE_CREATE_OUTPUT) {
            expect(left == old);
        } else {
            expect(!left);
        }
        expect(read_file(input_path) == input);
        expect(folder_names() == (left ? std::set<std::string>{"in.bmp", "out.pzk"} : std::set<std::string>{"in.bmp"}));
    };

    check(run_file_job(output_path.c_str()), std::nullopt);
    write_file(output_path, reinterpret_cast<const std::uint8_t*>(OLD_CONTENT.data()), OLD_CONTENT.size());
    check(run_file_job(output_path.c_str()), std::string(OLD_CONTENT));
    expect(unlink(output_path.c_str()) == 0 || errno == ENOENT);

    const Stage refused = memory.stage < STAGE_CREATE_OUTPUT ? memory.stage : STAGE_CREATE_OUTPUT;
    for (const std::string& into : {input_path, folder + "/", folder + "/missing/out.pzk"}) {
        const Run run = run_file_job(into.c_str());
        expect(!run.ok && run.stage == refused);
        expect(read_file(input_path) == input);
        expect(folder_names() == std::set<std::string>{"in.bmp"});
    }
    return 0;
}
