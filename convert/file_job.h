#pragma once

// Converts the bitmap at input_path into the pzk file at output_path: 16 rows
// of 16 pixels of red, green, blue, top row first, 768 bytes, holding the
// picture's top-left 16 x 16 pixels centred on black. On failure error_stage
// names the step that failed and no output is left behind once it was created.
// An output that is the input file itself is refused before it is created.
bool convert_bmp(const char* input_path, const char* output_path);
