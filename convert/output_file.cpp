#include "convert/output_file.h"

#include <cstring>
#include <utility>

namespace {

std::size_t collect(void* context, const void* data, std::size_t size, std::size_t count)
{
    auto& output = *static_cast<OutputFile*>(context);
    if (size == 0) {
        return 0;
    }
    const std::size_t room = (PZK_FILE_BYTES - output.collected) / size;
    const std::size_t items = count < room ? count : room;
    std::memcpy(output.grid + output.collected, data, items * size);
    output.collected += items * size;
    return items;
}

bool finish(void* context)
{
    auto& output = *static_cast<OutputFile*>(context);
    return write_whole_and_close(std::exchange(output.file, nullptr), output.regular, output.grid, output.collected);
}

bool create(void* context, OutputStream* stream)
{
    auto& output = *static_cast<OutputFile*>(context);
    std::FILE* file = open_output_file(output.path);
    if (file == nullptr) {
        return false;
    }
    // Checked on the handle that would be written: no second open that a pipe
    // would take for its connection, and no other name or link gets past.
    const std::optional<FileIdentity> identity = file_identity(file);
    if (identity && output.input_identity && *identity == *output.input_identity) {
        // Nothing was written to it: its close can lose nothing.
        static_cast<void>(std::fclose(file));
        return false;
    }
    output.file = file;
    output.regular = is_regular_file(file);
    *stream = OutputStream{&output, collect, finish};
    return true;
}

} // namespace

OutputFile::OutputFile(const char* output_path, std::optional<FileIdentity> identity)
    : path(output_path), input_identity(identity)
{
}

OutputFile::~OutputFile()
{
    // Still open only when the job failed before its flush, with nothing
    // written to it: its close can lose nothing.
    if (file != nullptr) {
        static_cast<void>(std::fclose(file));
    }
    // Closed first: Windows removes no file that is still open. The failure is
    // reported either way, with nothing else the user could be told.
    if (!keep && regular) {
        static_cast<void>(std::remove(path));
    }
}

OutputTarget output_file_target(OutputFile& output)
{
    return OutputTarget{&output, create};
}

bool write_whole_and_close(std::FILE* file, bool regular, const std::uint8_t* bytes, std::size_t size)
{
    // Unbuffered, a failed write leaves nothing behind for the close to write
    // after the file has been cut back.
    const bool written = std::setvbuf(file, nullptr, _IONBF, 0) == 0 && (!regular || truncate_file(file)) &&
                         std::fwrite(bytes, 1, size, file) == size;
    if (!written && regular) {
        // The failure is reported either way; a file that cannot be cut back
        // is left as the write left it.
        truncate_file(file);
    }
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
