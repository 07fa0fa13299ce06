#pragma once

// Whole Windows bitmaps in memory, field by field as convert/bmp_writer.h
// heads them: the 14-byte file header, an info header of header_size bytes
// whose first 40 hold the usual fields, the colour table, the stored rows. For
// the tests, the fuzzer's seeds and the benchmark.

#include <cstdint>
#include <span>
#include <vector>

#include "convert/bmp_writer.h"

// The file header and the info header, all header_size bytes of it, of a
// bitmap whose colour table and stored rows take palette_size and pixels_size
// bytes.
std::vector<std::uint8_t> bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size);

// A whole bitmap: the headers, the palette bytes at offset 14 + header_size,
// the stored rows in file order at off_bits.
std::vector<std::uint8_t> make_bmp(const BmpFields& fields, std::span<const std::uint8_t> palette,
                                   std::span<const std::uint8_t> pixels);

// The bitmap with its bfOffBits changed to `off_bits`, and nothing else: its
// rows then lie elsewhere, inside the headers or beyond the end.
std::vector<std::uint8_t> with_off_bits(std::vector<std::uint8_t> bitmap, std::uint32_t off_bits);
