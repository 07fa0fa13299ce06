// The conversion job in-process, from memory, for pictures of 16 x 16,
// 1024 x 1024 and 8000 x 8000 at every bit count it decodes: the cost of one
// conversion should not grow with the picture.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/bmp_headers.h"
#include "convert/memory_streams.h"
#include "convert/stage.h"
#include "convert/stream_job.h"
#include "tests/bmp_builder.h"

namespace {

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// A bottom-up bitmap of size x size pixels. calloc leaves the pages of the
// untouched rows unmapped, so even 8000 x 8000 at 32 bits costs little memory.
std::unique_ptr<std::uint8_t, FreeBytes> make_bitmap(int size, int bit_count, std::size_t& length)
{
    BmpFields fields;
    fields.width = size;
    fields.height = size;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    const std::size_t palette_size = bit_count <= 8 ? std::size_t{4} << bit_count : 0;
    const auto stride = static_cast<std::size_t>(bmp_stride(fields.bit_count, size));
    const std::vector<std::uint8_t> headers =
        bmp_headers(fields, palette_size, stride * static_cast<std::size_t>(size));
    const std::size_t offset = headers.size() + palette_size;
    length = offset + stride * static_cast<std::size_t>(size);
    std::unique_ptr<std::uint8_t, FreeBytes> bytes(static_cast<std::uint8_t*>(std::calloc(length, 1)));
    std::uint8_t* file = bytes.get();
    std::memcpy(file, headers.data(), headers.size());
    for (std::size_t i = headers.size(); i < offset; ++i) {
        file[i] = static_cast<std::uint8_t>(i);
    }
    // The top rows, the last ones stored, get some colour.
    for (std::size_t i = length - std::min<std::size_t>(length - offset, 16 * stride); i < length; ++i) {
        file[i] = static_cast<std::uint8_t>(i * 7);
    }
    return bytes;
}

void convert_from_memory(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int bit_count = static_cast<int>(state.range(1));
    std::size_t length = 0;
    const auto bitmap = make_bitmap(size, bit_count, length);
    for (auto _ : state) {
        MemoryInput input{{bitmap.get(), length}};
        MemoryOutput output;
        error_stage = STAGE_OPEN_INPUT;
        if (!convert_bmp_stream(memory_input_stream(input), memory_output_target(output)) || output.written != 768) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(output.bytes);
    }
}

BENCHMARK(convert_from_memory)->ArgNames({"size", "bits"})->ArgsProduct({{16, 1024, 8000}, {1, 4, 8, 16, 24, 32}});

} // namespace

BENCHMARK_MAIN();
