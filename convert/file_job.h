#pragma once

// Which of a job's files are the standard streams rather than paths.
struct StandardStreams {
    bool input = false;  // standard input, read forward as a pipe is, whatever it is
    bool output = false; // standard output, written where it stands, never emptied or removed
};

// Converts the bitmap at input_path into the pzk file at output_path: 16 rows
// of 16 pixels of red, green, blue, top row first, 768 bytes, holding the
// picture's top-left 16 x 16 pixels centred on black. Nothing is written
// until the whole grid is ready. On failure error_stage names the step that
// failed; from the creation of the output on, the file this run opened at
// output_path is removed (never a link, nor what took its place since), and
// a pipe or device has received nothing. An output that is the input file
// itself is refused when it is opened. See convert/output_file.h. `standard`
// puts standard input or output in place of either path.
bool convert_bmp(const char* input_path, const char* output_path, StandardStreams standard = {});
