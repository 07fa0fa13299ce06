#include "convert/file_job.h"

#include <cstdio>
#include <memory>

#include "convert/output_file.h"
#include "convert/stage.h"
#include "convert/stream_job.h"
#include "platform/platform.h"

namespace {

// The input is only read: its close can lose nothing.
struct CloseFile {
    void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }
};

std::size_t read_file(void* context, void* buffer, std::size_t size, std::size_t count)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(context));
}

void seek_input(void* context, std::int64_t offset)
{
    seek_file(static_cast<std::FILE*>(context), offset);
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
    output.keep = convert_bmp_stream(input, output_file_target(output));
    return output.keep;
}
