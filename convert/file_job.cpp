#include "convert/file_job.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "convert/output_file.h"
#include "convert/stage.h"
#include "convert/stream_job.h"
#include "platform/input.h"

namespace {

// The job's reads over an input file. The headers and the colour table come
// through a buffer, so that they cost one read; a row far from it is one read
// at its offset, with no seek; a long read goes straight in.
struct FileReader {
    const InputFile* file;
    std::int64_t position; // where the job's next read starts
    std::int64_t buffered_at;
    std::size_t buffered;
    std::uint8_t buffer[4096];
};

std::size_t read_file(void* context, void* into, std::size_t size, std::size_t count)
{
    auto& reader = *static_cast<FileReader*>(context);
    if (size == 0 || count > SIZE_MAX / size) {
        return 0;
    }
    const std::size_t wanted = size * count;
    auto* const bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < wanted) {
        const std::int64_t from_buffer = reader.position - reader.buffered_at;
        if (from_buffer >= 0 && from_buffer < static_cast<std::int64_t>(reader.buffered)) {
            const std::size_t available = reader.buffered - static_cast<std::size_t>(from_buffer);
            const std::size_t part = available < wanted - done ? available : wanted - done;
            std::memcpy(bytes + done, reader.buffer + from_buffer, part);
            done += part;
            reader.position += static_cast<std::int64_t>(part);
            continue;
        }
        const bool direct = wanted - done >= sizeof reader.buffer;
        const std::optional<std::size_t> got =
            direct ? read_input(*reader.file, bytes + done, wanted - done, reader.position)
                   : read_input(*reader.file, reader.buffer, sizeof reader.buffer, reader.position);
        // A read error ends the read as the end of the input does: the job
        // counts what arrived.
        if (!got || *got == 0) {
            break;
        }
        if (direct) {
            done += *got;
            reader.position += static_cast<std::int64_t>(*got);
        } else {
            reader.buffered_at = reader.position;
            reader.buffered = *got;
        }
    }
    return done / size;
}

void seek_input(void* context, std::int64_t offset)
{
    static_cast<FileReader*>(context)->position = offset;
}

} // namespace

bool convert_bmp(const char* input_path, const char* output_path, StandardStreams standard)
{
    error_stage = STAGE_OPEN_INPUT;
    const std::optional<InputFile> file = standard.input ? open_standard_input() : open_input_file(input_path);
    if (!file) {
        return false;
    }
    // Goes before the input: a failed output is removed before the input closes.
    PzkOutput output(output_path, file->identity, standard.output);
    FileReader reader{&*file, 0, 0, 0, {}};
    const InputStream input{&reader, read_file, file->size, seek_input};
    return convert_bmp_stream(input, pzk_output_target(output));
}
