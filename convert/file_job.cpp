#include "convert/file_job.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "convert/output_file.h"
#include "convert/stage.h"
#include "convert/stream_job.h"
#include "platform/platform.h"

namespace {

std::size_t read_file(void* context, void* buffer, std::size_t size, std::size_t count)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(context));
}

void seek_input(void* context, std::int64_t offset)
{
    seek_file(static_cast<std::FILE*>(context), offset);
}

} // namespace

bool convert_bmp(const char* input_path, const char* output_path, StandardStreams standard)
{
    error_stage = STAGE_OPEN_INPUT;
    const InputFile input_file(standard.input ? open_standard_input() : open_input_file(input_path));
    if (!input_file) {
        return false;
    }
    // Goes before the input: a failed output is removed before the input closes.
    PzkOutput output(output_path, file_identity(input_file.get()), standard.output);
    // Standard input is read forward from where it stands, even from a file.
    const std::optional<std::int64_t> size = standard.input ? std::nullopt : file_size(input_file.get());
    const InputStream input{input_file.get(), read_file, size, seek_input};
    return convert_bmp_stream(input, pzk_output_target(output));
}
