// The conversion job in-process, from memory, for pictures of 16 x 16,
// 1024 x 1024 and 8000 x 8000 at every bit count it decodes: the cost of one
// conversion should not grow with the picture.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/convert_bmp.h"
#include "convert/memory_streams.h"
#include "convert/stage.h"

namespace {

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

void put_u32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A bottom-up bitmap of size x size pixels. calloc leaves the pages of the
// untouched rows unmapped, so even 8000 x 8000 at 32 bits costs little memory.
std::unique_ptr<std::uint8_t, FreeBytes> make_bitmap(int size, int bit_count, std::size_t& length)
{
    const std::size_t colours = bit_count <= 8 ? std::size_t{1} << bit_count : 0;
    const std::size_t offset = 54 + 4 * colours;
    const std::size_t stride = (static_cast<std::size_t>(size) * static_cast<std::size_t>(bit_count) + 31) / 32 * 4;
    length = offset + stride * static_cast<std::size_t>(size);
    std::unique_ptr<std::uint8_t, FreeBytes> bytes(static_cast<std::uint8_t*>(std::calloc(length, 1)));
    std::uint8_t* file = bytes.get();
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file + 10, static_cast<std::uint32_t>(offset));
    put_u32(file + 14, 40);
    put_u32(file + 18, static_cast<std::uint32_t>(size));
    put_u32(file + 22, static_cast<std::uint32_t>(size));
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bit_count);
    for (std::size_t i = 54; i < offset; ++i) {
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
