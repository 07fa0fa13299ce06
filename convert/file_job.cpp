#include "convert/file_job.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "convert/stage.h"
#include "convert/stream_job.h"
#include "platform/platform.h"

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The pzk file on disk. Closing it removes it again unless the job succeeded,
// but only when it is an ordinary file: a device or pipe the user named stays.
struct OutputFile {
    const char* path;
    std::optional<FileIdentity> input_identity;
    std::FILE* file = nullptr;
    bool keep = false;

    OutputFile(const char* output_path, std::optional<FileIdentity> identity)
        : path(output_path), input_identity(identity)
    {
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        if (file == nullptr) {
            return;
        }
        const bool regular = is_regular_file(file);
        std::fclose(file);
        if (!keep && regular) {
            std::remove(path);
        }
    }
};

std::size_t read_file(void* context, void* buffer, std::size_t size, std::size_t count)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(context));
}

void seek_input(void* context, std::int64_t offset)
{
    seek_file(static_cast<std::FILE*>(context), offset);
}

std::size_t write_file(void* context, const void* data, std::size_t size, std::size_t count)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(context));
}

bool flush_file(void* context)
{
    return std::fflush(static_cast<std::FILE*>(context)) == 0;
}

bool create_file(void* context, OutputStream* stream)
{
    auto& output = *static_cast<OutputFile*>(context);
    // Creating the input itself would empty the bitmap before it is read.
    const std::optional<FileIdentity> existing = path_identity(output.path);
    if (existing && output.input_identity && *existing == *output.input_identity) {
        return false;
    }
    output.file = std::fopen(output.path, "wb");
    if (output.file == nullptr) {
        return false;
    }
    *stream = OutputStream{output.file, write_file, flush_file};
    return true;
}

} // namespace

bool convert_bmp(const char* input_path, const char* output_path)
{
    error_stage = STAGE_OPEN_INPUT;
    const std::unique_ptr<std::FILE, CloseFile> input_file(open_input_file(input_path));
    if (!input_file) {
        return false;
    }
    OutputFile output(output_path, file_identity(input_file.get()));
    const InputStream input{input_file.get(), read_file, file_size(input_file.get()), seek_input};
    output.keep = convert_bmp_stream(input, OutputTarget{&output, create_file});
    return output.keep;
}
