// pzkview end to end: the bitmaps it writes and zubrik reads back, what it
// draws in a terminal, and every way its input, output or command line can go
// wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "convert/pzk.h"
#include "tests/path_changes.h"
#include "tests/sanitizer_build.h"
#include "tests/tool_runner.h"
#include "tests/xterm_colours.h"

#if defined(__SANITIZE_ADDRESS__)
#define MALLOC_IS_THE_SANITIZERS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MALLOC_IS_THE_SANITIZERS
#endif
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string USAGE_LINE = "usage: pzkview [--scale N] [--colors 256|24bit] INPUT.pzk [OUTPUT.bmp]";

// Runs pzkview with these words after its name.
ToolRun pzkview(const std::vector<std::string>& words, const fs::path& directory,
                const std::optional<Bytes>& input = std::nullopt)
{
    std::vector<std::string> command_line{"pzkview"};
    command_line.insert(command_line.end(), words.begin(), words.end());
    return run_program(PZKVIEW_EXE, command_line, directory, input);
}

Bytes filled(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Bytes grid;
    for (std::size_t i = 0; i < PZK_FILE_BYTES / PIXEL_BYTES; ++i) {
        grid.insert(grid.end(), {red, green, blue});
    }
    return grid;
}

Bytes random_grid()
{
    std::mt19937 random(2580);
    Bytes grid(PZK_FILE_BYTES);
    std::generate(grid.begin(), grid.end(), [&] { return static_cast<std::uint8_t>(random()); });
    return grid;
}

void set_pixel(Bytes& grid, std::size_t x, std::size_t y, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::uint8_t* pixel = grid.data() + y * PZK_ROW_BYTES + x * PIXEL_BYTES;
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::size_t entries_in(const fs::path& directory)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// A failed run: this exit status, nothing on standard output, and on standard
// error one line from pzkview that holds every part.
void expect_one_line_failure(const ToolRun& run, int status, const std::vector<std::string>& parts)
{
    EXPECT_EQ(run.exit_status, status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors.rfind("pzkview: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(run.errors.ends_with(console_text("\n"))) << run.errors;
    for (const std::string& part : parts) {
        EXPECT_NE(run.errors.find(part), std::string::npos) << "wanted \"" << part << "\" in " << run.errors;
    }
}

void expect_success(const ToolRun& run)
{
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
}

// COLORTERM, which says whether the terminal takes 24-bit colours, as the
// programs a test starts see it: set to a value, or unset for none. It is
// as before when the test ends.
class ColortermAs {
public:
    explicit ColortermAs(const char* value)
    {
        if (const char* before = std::getenv("COLORTERM")) {
            before_ = before;
        }
        set(value);
    }
    ColortermAs(const ColortermAs&) = delete;
    ColortermAs& operator=(const ColortermAs&) = delete;
    ~ColortermAs() { set(before_ ? before_->c_str() : nullptr); }

private:
    static void set(const char* value)
    {
#ifdef _WIN32
        // The environment that CreateProcess hands on.
        SetEnvironmentVariableA("COLORTERM", value);
#else
        if (value != nullptr) {
            setenv("COLORTERM", value, 1);
        } else {
            unsetenv("COLORTERM");
        }
#endif
    }
    std::optional<std::string> before_;
};

#ifdef _WIN32
// Windows has no user that the tests could run pzkview as instead.
ToolRun pzkview_unprivileged(const std::vector<std::string>& words, const fs::path& directory)
{
    return pzkview(words, directory);
}
#else
// The user that pzkview runs as where the tests run as root, as CI runs them:
// the files of a test are that user's, and its rights are an owner's.
constexpr uid_t NOBODY = 65534;

// Runs pzkview as a user without privileges, for the cases that only such a
// user meets: root may read and write any file. As root, the files under
// `directory` are given to nobody, and a copy of pzkview runs from a child
// that has become nobody and leaves what pzkview wrote in a folder of its
// own: the build's own pzkview may lie in a folder that only root may enter.
ToolRun pzkview_unprivileged(const std::vector<std::string>& words, const fs::path& directory)
{
    if (geteuid() != 0) {
        return pzkview(words, directory);
    }
    const TempDir results;
    const fs::path program = results / "pzkview";
    fs::copy_file(PZKVIEW_EXE, program);
    for (const fs::path& owned : {directory, results.path()}) {
        EXPECT_EQ(lchown(owned.c_str(), NOBODY, NOBODY), 0) << owned;
        for (const auto& entry : fs::recursive_directory_iterator(owned)) {
            EXPECT_EQ(lchown(entry.path().c_str(), NOBODY, NOBODY), 0) << entry.path();
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
            _exit(127);
        }
        // A build with coverage counters writes them beside its objects, where
        // nobody may not write, and says so on standard error: this copy's go
        // into its own folder instead.
        if (setenv("GCOV_PREFIX", results.path().c_str(), 1) != 0) {
            _exit(127);
        }
        std::vector<std::string> command_line{"pzkview"};
        command_line.insert(command_line.end(), words.begin(), words.end());
        const ToolRun run = run_program(program.string(), command_line, directory);
        write_bytes(results / "output", Bytes(run.output.begin(), run.output.end()));
        write_bytes(results / "errors", Bytes(run.errors.begin(), run.errors.end()));
        _exit(run.exit_status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        return ToolRun{-1, {}, "no run as nobody"};
    }
    const Bytes output = read_bytes(results / "output");
    const Bytes errors = read_bytes(results / "errors");
    return ToolRun{WEXITSTATUS(status), std::string(output.begin(), output.end()),
                   std::string(errors.begin(), errors.end())};
}

// A path of `size` bytes, in names short enough for the system, none of them
// there.
std::string missing_path(std::size_t size)
{
    std::string path;
    while (path.size() + 100 < size) {
        path += std::string(99, 'm') + "/";
    }
    return path + std::string(size - path.size(), 'm');
}

// A Unix socket bound at `path`, which stays there once closed: a name that
// exists, is no folder and does not open.
void bind_socket(const fs::path& path)
{
    const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bound, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    EXPECT_EQ(bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(bound);
}
#endif

TEST(PzkViewRoundTrip, ZubrikTurnsTheScaleOneBitmapBackIntoTheSamePzkFile)
{
    Bytes every_value(PZK_FILE_BYTES);
    for (std::size_t i = 0; i < every_value.size(); ++i) {
        every_value[i] = static_cast<std::uint8_t>(i);
    }
    const std::vector<std::pair<const char*, Bytes>> grids{
        {"random", random_grid()},        {"every byte value", every_value}, {"black", filled(0, 0, 0)},
        {"white", filled(255, 255, 255)}, {"red", filled(255, 0, 0)},        {"green", filled(0, 255, 0)},
        {"blue", filled(0, 0, 255)},      {"cyan", filled(0, 255, 255)},     {"magenta", filled(255, 0, 255)},
        {"yellow", filled(255, 255, 0)},
    };
    TempDir dir;
    for (const auto& [name, grid] : grids) {
        SCOPED_TRACE(name);
        write_bytes(dir / "in.pzk", grid);
        const ToolRun run = pzkview({"--scale", "1", "in.pzk", "out.bmp"}, dir.path());
        expect_success(run);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run_tool({"zubrik", "out.bmp", "back.pzk"}, dir.path()).output, result_line(dir / "back.pzk"));
        EXPECT_EQ(read_bytes(dir / "back.pzk"), grid);
    }
}

TEST(PzkViewBitmap, IsUncompressed24BitBottomUpWithEachPixelAScaleSquare)
{
    const std::vector<std::pair<std::vector<std::string>, std::uint32_t>> cases{
        {{}, 256},
        {{"--scale", "1"}, 16},
        {{"--scale", "3"}, 48},
        {{"--scale", "64"}, 1024},
    };
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    for (const auto& [scale, side] : cases) {
        SCOPED_TRACE(side);
        std::vector<std::string> words = scale;
        words.insert(words.end(), {"in.pzk", "out.bmp"});
        expect_success(pzkview(words, dir.path()));
        const Bytes bitmap = read_bytes(dir / "out.bmp");
        // 3 bytes a pixel make rows of a multiple of 4 bytes, with no padding.
        const std::size_t size = 54 + std::size_t{side} * side * 3;
        ASSERT_EQ(bitmap.size(), size);
        EXPECT_EQ(bitmap[0], 'B');
        EXPECT_EQ(bitmap[1], 'M');
        EXPECT_EQ(u32_at(bitmap, 2), size);
        EXPECT_EQ(u32_at(bitmap, 10), 54u) << "pixel offset";
        EXPECT_EQ(u32_at(bitmap, 14), 40u) << "info header size";
        EXPECT_EQ(u32_at(bitmap, 18), side) << "width";
        EXPECT_EQ(u32_at(bitmap, 22), side) << "height, positive: bottom-up";
        EXPECT_EQ(u32_at(bitmap, 26), 1u | 24u << 16) << "planes and bits per pixel";
        EXPECT_EQ(u32_at(bitmap, 30), 0u) << "BI_RGB";
    }
}

#ifdef __linux__
// The header fields that pzkview does not set are 0 (the reserved words, the
// resolutions and the count of important colours), whatever the memory it
// writes the bitmap into held before: MALLOC_PERTURB_ has glibc fill each
// allocation with other bytes.
TEST(PzkViewBitmap, FieldsItDoesNotSetAreZeroWhateverTheMemoryHeld)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    for (const char* scale : {"1", "16", "64"}) {
        SCOPED_TRACE(scale);
        expect_success(run_program("/usr/bin/env",
                                   {"env", "MALLOC_PERTURB_=165", PZKVIEW_EXE, "--scale", scale, "in.pzk", "out.bmp"},
                                   dir.path()));
        const Bytes bitmap = read_bytes(dir / "out.bmp");
        ASSERT_GE(bitmap.size(), 54u);
        EXPECT_EQ(u32_at(bitmap, 6), 0u) << "bfReserved1 and bfReserved2";
        EXPECT_EQ(u32_at(bitmap, 38), 0u) << "biXPelsPerMeter";
        EXPECT_EQ(u32_at(bitmap, 42), 0u) << "biYPelsPerMeter";
        EXPECT_EQ(u32_at(bitmap, 46), 0u) << "biClrUsed";
        EXPECT_EQ(u32_at(bitmap, 50), 0u) << "biClrImportant";
    }
}
#endif

TEST(PzkViewBitmap, ReplacesAnEarlierLongerFileWhole)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"--scale", "1", "in.pzk", "fresh.bmp"}, dir.path()));
    write_bytes(dir / "out.bmp", Bytes(5000, 7));
    expect_success(pzkview({"--scale", "1", "in.pzk", "out.bmp"}, dir.path()));
    EXPECT_EQ(read_bytes(dir / "out.bmp"), read_bytes(dir / "fresh.bmp"));
}

TEST(PzkViewTerminal, DrawsTwoRowsALineUpperAsForegroundAndResetsTheColours)
{
    Bytes grid = filled(0, 0, 0);
    set_pixel(grid, 0, 0, 255, 0, 0);
    set_pixel(grid, 0, 1, 0, 255, 0);
    set_pixel(grid, 15, 0, 1, 2, 3);
    set_pixel(grid, 7, 14, 10, 100, 200);
    set_pixel(grid, 15, 15, 255, 255, 255);
    const std::string block = "\xE2\x96\x80";
    std::vector<std::vector<std::string>> cells(8, std::vector<std::string>(16, "\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m"));
    cells[0][0] = "\x1b[38;2;255;0;0m\x1b[48;2;0;255;0m";
    cells[0][15] = "\x1b[38;2;1;2;3m\x1b[48;2;0;0;0m";
    cells[7][7] = "\x1b[38;2;10;100;200m\x1b[48;2;0;0;0m";
    cells[7][15] = "\x1b[38;2;0;0;0m\x1b[48;2;255;255;255m";
    std::string expected;
    for (const auto& line : cells) {
        for (const std::string& colours : line) {
            expected += colours + block;
        }
        expected += "\x1b[0m\n";
    }

    TempDir dir;
    write_bytes(dir / "in.pzk", grid);
    const ColortermAs truecolor("truecolor");
    const ToolRun run = pzkview({"in.pzk"}, dir.path());
    expect_success(run);
    EXPECT_EQ(run.output, console_text(expected));
    // The scale is the bitmap's; the terminal shows one cell a pixel pair.
    EXPECT_EQ(pzkview({"--scale", "4", "in.pzk"}, dir.path()).output, run.output);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "nothing written beside the input";
}

// The terminal's colours: 24-bit where COLORTERM announces them, else the
// nearest of the xterm palette's 256; --colors chooses instead.

// A grid of the xterm palette's own colours, 16 up to 255 and from 16 again,
// so that each pixel's palette index is known.
int palette_index_of_pixel(std::size_t pixel)
{
    return 16 + static_cast<int>(pixel % 240);
}

Bytes palette_grid()
{
    Bytes grid;
    for (std::size_t pixel = 0; pixel < PZK_FILE_BYTES / PIXEL_BYTES; ++pixel) {
        const XtermRgb colour = xterm_colour(palette_index_of_pixel(pixel));
        grid.insert(grid.end(), {colour.red, colour.green, colour.blue});
    }
    return grid;
}

// What pzkview draws of palette_grid(), with 24-bit colours or with the
// palette's indices.
std::string palette_grid_picture(bool direct)
{
    const auto colour = [direct](const char* layer, std::size_t pixel) {
        const int index = palette_index_of_pixel(pixel);
        if (!direct) {
            return std::string("\x1b[") + layer + ";5;" + std::to_string(index) + "m";
        }
        const XtermRgb rgb = xterm_colour(index);
        return std::string("\x1b[") + layer + ";2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
               std::to_string(rgb.blue) + "m";
    };
    std::string picture;
    for (std::size_t row = 0; row < 16; row += 2) {
        for (std::size_t x = 0; x < 16; ++x) {
            picture += colour("38", row * 16 + x) + colour("48", (row + 1) * 16 + x) + "\xE2\x96\x80";
        }
        picture += "\x1b[0m\n";
    }
    return picture;
}

TEST(PzkViewColours, TheTerminalGetsTheColoursThatColortermAnnouncesOrThatAreAsked)
{
    struct Case {
        const char* colorterm; // null: unset
        std::vector<std::string> options;
        bool direct; // 24-bit colours, else the palette's
    };
    const std::vector<Case> cases{
        {nullptr, {}, false},
        {"", {}, false},
        {"256", {}, false},
        {"truecolor", {}, true},
        {"24bit", {}, true},
        {nullptr, {"--colors", "24bit"}, true},
        {"truecolor", {"--colors", "256"}, false},
        {"24bit", {"--colors", "24bit"}, true},
        {nullptr, {"--colors", "24bit", "--colors", "256"}, false},
        {nullptr, {"--scale", "4", "--colors", "24bit"}, true},
    };
    TempDir dir;
    write_bytes(dir / "in.pzk", palette_grid());
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& word : c.options) {
            words += " " + word;
        }
        SCOPED_TRACE(
            std::string("COLORTERM ") +
            (c.colorterm == nullptr ? std::string("unset") : std::string("'").append(c.colorterm).append("'")) +
            ", options:" + words);
        const ColortermAs colorterm(c.colorterm);
        std::vector<std::string> command_line = c.options;
        command_line.emplace_back("in.pzk");
        const ToolRun run = pzkview(command_line, dir.path());
        expect_success(run);
        EXPECT_EQ(run.output, console_text(palette_grid_picture(c.direct)));
    }
}

TEST(PzkViewColours, TheBitmapIsTheSameWhateverTheColours)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"in.pzk", "plain.bmp"}, dir.path()));
    ASSERT_EQ(read_bytes(dir / "plain.bmp").size(), 54u + 256 * 256 * 3);
    for (const char* colours : {"256", "24bit"}) {
        SCOPED_TRACE(colours);
        expect_success(pzkview({"--colors", colours, "in.pzk", "out.bmp"}, dir.path()));
        EXPECT_EQ(read_bytes(dir / "out.bmp"), read_bytes(dir / "plain.bmp"));
    }
}

#ifndef _WIN32
TEST(PzkViewPipe, APipeIsJudgedByTheBytesItCarries)
{
    TempDir dir;
    const Bytes grid = random_grid();
    write_bytes(dir / "in.pzk", grid);
    const ToolRun from_file = pzkview({"in.pzk"}, dir.path());
    expect_success(from_file);
    const ToolRun from_pipe = pzkview({"/dev/stdin"}, dir.path(), grid);
    expect_success(from_pipe);
    EXPECT_EQ(from_pipe.output, from_file.output);

    expect_success(pzkview({"in.pzk", "file.bmp"}, dir.path()));
    expect_success(pzkview({"/dev/stdin", "pipe.bmp"}, dir.path(), grid));
    EXPECT_EQ(read_bytes(dir / "pipe.bmp"), read_bytes(dir / "file.bmp"));

    const std::vector<std::pair<Bytes, std::string>> bad{
        {Bytes{}, "holds 0 bytes"},
        {Bytes(10, 1), "holds 10 bytes"},
        {Bytes(PZK_FILE_BYTES + 1, 1), "more than 768 bytes"},
        {Bytes(100000, 1), "more than 768 bytes"},
    };
    for (const auto& [input, reason] : bad) {
        SCOPED_TRACE(input.size());
        expect_one_line_failure(pzkview({"/dev/stdin", "bad.bmp"}, dir.path(), input), 1, {"'/dev/stdin'", reason});
        EXPECT_FALSE(fs::exists(dir / "bad.bmp"));
    }
}
#endif

#ifndef _WIN32
// Standard input that arrives in parts, from a writer that pauses between
// them: each part is read on from where the one before ended, and never past
// the room for a pzk file and the one byte more that tells a longer file, so
// the result is exactly what the same bytes give at once. Under the asan
// workflow a read past that room would end the run.
TEST(PzkViewPipe, AnInputThatArrivesInPartsIsReadAsAWhole)
{
    TempDir dir;
    const Bytes grid = random_grid();
    write_bytes(dir / "in.pzk", grid);
    expect_success(pzkview({"--scale", "1", "in.pzk", "file.bmp"}, dir.path()));
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        std::string failure; // empty for the bitmap of the grid
    };
    const std::vector<Case> cases{
        {"a pzk file in three parts",
         {Bytes(grid.begin(), grid.begin() + 100), Bytes(grid.begin() + 100, grid.begin() + 400),
          Bytes(grid.begin() + 400, grid.end())},
         ""},
        {"too short, in two parts", {Bytes(10, 1), Bytes(10, 2)}, "'-' is not a pzk file: it holds 20 bytes"},
        {"too long, the second part beyond the room",
         {Bytes(500, 1), Bytes(1000, 2)},
         "'-' is not a pzk file: it holds more than 768 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "{ ";
        for (std::size_t n = 0; n < c.parts.size(); ++n) {
            const std::string part = "part-" + std::to_string(n);
            write_bytes(dir / part, c.parts[n]);
            script += (n == 0 ? "cat " : "sleep 0.2; cat ") + part + "; ";
        }
        script += "} | exec \"$0\" --scale 1 - out.bmp";
        fs::remove(dir / "out.bmp");
        const ToolRun run = run_program("/bin/sh", {"sh", "-c", script, PZKVIEW_EXE}, dir.path());
        if (c.failure.empty()) {
            expect_success(run);
            EXPECT_EQ(read_bytes(dir / "out.bmp"), read_bytes(dir / "file.bmp"));
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors, "pzkview: " + c.failure + ", a pzk file exactly 768\n");
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        }
    }
}
#endif

// A grid holding the bytes that a text-mode stream changes: CR LF and a lone
// LF, which Windows turns into LF and CR LF, and 0x1A, at which a text-mode
// read on Windows ends.
Bytes text_mode_traps()
{
    Bytes grid = random_grid();
    set_pixel(grid, 0, 0, 0x0D, 0x0A, 0x1A);
    set_pixel(grid, 1, 0, 0x1A, 0x0D, 0x0A);
    set_pixel(grid, 2, 0, 0x0A, 0x0A, 0x0D);
    set_pixel(grid, 15, 15, 0x1A, 0x1A, 0x1A);
    return grid;
}

Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(PzkViewStandardStreams, ADashReadsStandardInputAndWritesStandardOutputByteForByte)
{
    TempDir dir;
    const Bytes grid = text_mode_traps();
    write_bytes(dir / "in.pzk", grid);
    expect_success(pzkview({"--scale", "1", "in.pzk", "file.bmp"}, dir.path()));
    const Bytes bitmap = read_bytes(dir / "file.bmp");

    // "-" as INPUT.pzk: the grid through a pipe gives what the file gives.
    expect_success(pzkview({"--scale", "1", "-", "piped.bmp"}, dir.path(), grid));
    EXPECT_EQ(read_bytes(dir / "piped.bmp"), bitmap);
    const ToolRun drawn = pzkview({"-"}, dir.path(), grid);
    expect_success(drawn);
    EXPECT_EQ(drawn.output, pzkview({"in.pzk"}, dir.path()).output);

    // "-" as OUTPUT.bmp: the bitmap on standard output and nothing else.
    const ToolRun written = pzkview({"--scale", "1", "in.pzk", "-"}, dir.path());
    expect_success(written);
    EXPECT_EQ(bytes_of(written.output), bitmap);
    // Both at once, at the default scale: 256 x 256, 196 662 bytes.
    expect_success(pzkview({"in.pzk", "big.bmp"}, dir.path()));
    const ToolRun through = pzkview({"-", "-"}, dir.path(), grid);
    expect_success(through);
    EXPECT_EQ(bytes_of(through.output), read_bytes(dir / "big.bmp"));
    EXPECT_EQ(entries_in(dir.path()), 4u) << "no file named -";
}

TEST(PzkViewStandardStreams, AFailureWritesNothingToStandardOutput)
{
    TempDir dir;
    const std::vector<std::pair<Bytes, std::string>> bad{
        {Bytes{}, "holds 0 bytes"},
        {Bytes(10, 0x1A), "holds 10 bytes"},
        {Bytes(PZK_FILE_BYTES + 1, 0x0A), "more than 768 bytes"},
    };
    for (const auto& [input, reason] : bad) {
        SCOPED_TRACE(reason);
        expect_one_line_failure(pzkview({"-", "-"}, dir.path(), input), 1, {"'-'", reason});
    }
    // A reader that has gone: the write fails, and says so.
    write_bytes(dir / "in.pzk", random_grid());
    Redirections reader_gone;
    reader_gone.output_reader_gone = true;
    const ToolRun run = run_program(PZKVIEW_EXE, {"pzkview", "in.pzk", "-"}, dir.path(), std::nullopt, reader_gone);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.errors.rfind("pzkview: cannot write '-': ", 0), 0u) << run.errors;
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no file named -";
}

#ifndef _WIN32
// Standard output as a shell's redirection leaves it: pzkview writes where the
// script has got to, and leaves what is before and after.
TEST(PzkViewStandardStreams, AFileAsStandardOutputIsWrittenWhereItStandsNeverEmptiedOrRemoved)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"in.pzk", "file.bmp"}, dir.path()));
    Bytes written = bytes_of("HEAD");
    const Bytes bitmap = read_bytes(dir / "file.bmp");
    written.insert(written.end(), bitmap.begin(), bitmap.end());
    written.insert(written.end(), {'T', 'A', 'I', 'L'});
    // "-", or any other name of standard output.
    const std::string script = R"({ printf HEAD; "$0" "$1" "$2"; printf TAIL; } >out.bmp)";
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"in.pzk", written}, {"missing.pzk", bytes_of("HEADTAIL")}, // a failure removes nothing
    };
    for (const char* output : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
        for (const auto& [input, content] : cases) {
            SCOPED_TRACE(testing::Message() << input << " into " << output);
            run_program("/bin/sh", {"sh", "-c", script, PZKVIEW_EXE, input, output}, dir.path());
            EXPECT_EQ(read_bytes(dir / "out.bmp"), content);
        }
    }
    // Cut short by the size limit: what it wrote is taken back, and what
    // follows starts where the bitmap would have.
    for (const char* redirection : {">", ">>"}) {
        SCOPED_TRACE(testing::Message() << "cut short, " << redirection);
        fs::remove(dir / "out.bmp");
        const std::string limited =
            std::string(R"({ printf HEAD; (ulimit -f 1 && exec "$0" in.pzk -); printf TAIL; })") + redirection +
            "out.bmp";
        const ToolRun cut = run_program("/bin/sh", {"sh", "-c", limited, PZKVIEW_EXE}, dir.path());
        EXPECT_NE(cut.errors.find("File too large"), std::string::npos) << cut.errors;
        EXPECT_EQ(read_bytes(dir / "out.bmp"), bytes_of("HEADTAIL"));
    }
    // Appended to the input itself: refused, and the input left as it was.
    const Bytes input = read_bytes(dir / "in.pzk");
    const ToolRun run = run_program("/bin/sh", {"sh", "-c", R"("$0" in.pzk - >>in.pzk)", PZKVIEW_EXE}, dir.path());
    expect_one_line_failure(run, 1, {"refusing to write '-'", "'in.pzk'"});
    EXPECT_EQ(read_bytes(dir / "in.pzk"), input);
}
#endif

#ifndef _WIN32
// pzkview needs five descriptors: the three standard streams, the output and
// the lock's beside it (the input is closed by then). With standard input or
// output closed, as `<&-` and `>&-` leave them, it needs four, and the
// output's opens and the duplicate of standard output take descriptor 0 or
// 1: the bitmap still goes where it is meant to and nowhere else. One
// descriptor fewer and the output fails, with nothing written: without the
// lock's descriptor runs would not take turns.
TEST(PzkViewStandardStreams, AtTheDescriptorLimitItWritesAndBelowItWritesNothing)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"--scale", "1", "in.pzk", "file.bmp"}, dir.path()));
    const Bytes bitmap = read_bytes(dir / "file.bmp");
    for (const std::string closed : {"", "<&-", ">&-"}) {
        const int needed = closed.empty() ? 5 : 4;
        // The sanitizers' runtime needs descriptors of its own to start.
        std::vector<int> limits{0};
        if (!SANITIZER_BUILD) {
            limits.insert(limits.end(), {needed, needed - 1});
        }
        for (const int limit : limits) {
            // A file the open creates, one there before, and standard output.
            for (const std::string output : {"new.bmp", "old.bmp", "-"}) {
                SCOPED_TRACE(testing::Message() << (closed.empty() ? "all streams" : closed) << ", "
                                                << (limit == 0 ? "no limit" : std::to_string(limit) + " descriptors")
                                                << ", into " << output);
                fs::remove(dir / "new.bmp");
                write_bytes(dir / "old.bmp", Bytes(5000, 'o'));
                // Closed first: the shell needs a descriptor beyond the
                // limit to close one for a single command.
                std::string script = "exec \"$0\" --scale 1 in.pzk \"$1\"";
                if (limit != 0) {
                    script = "ulimit -n " + std::to_string(limit) + " && " + script;
                }
                if (!closed.empty()) {
                    script = "exec " + closed + " && " + script;
                }
                const ToolRun run = run_program("/bin/sh", {"sh", "-c", script, PZKVIEW_EXE, output}, dir.path());
                if (output != "old.bmp" || limit == needed - 1) {
                    EXPECT_EQ(read_bytes(dir / "old.bmp"), Bytes(5000, 'o'));
                }
                if (closed == ">&-" && output == "-") {
                    // No standard output to write, whatever holds descriptor 1 meanwhile.
                    expect_one_line_failure(run, 1, {"cannot write '-': Bad file descriptor"});
                    continue;
                }
                if (limit == needed - 1) {
                    expect_one_line_failure(run, 1, {"cannot write '" + output + "': Too many open files"});
                    EXPECT_FALSE(fs::exists(dir / "new.bmp"));
                    continue;
                }
                expect_success(run);
                if (output == "-") {
                    EXPECT_EQ(bytes_of(run.output), bitmap);
                } else {
                    EXPECT_EQ(run.output, "");
                    EXPECT_EQ(read_bytes(dir / output), bitmap);
                }
            }
        }
    }
}
#endif

TEST(PzkViewInput, EachBadInputIsOneLineExitOneAndNoFile)
{
    TempDir dir;
    fs::create_directories(dir / "folder");
    write_bytes(dir / "empty.pzk", {});
    write_bytes(dir / "short.pzk", Bytes(PZK_FILE_BYTES - 1, 9));
    write_bytes(dir / "long.pzk", Bytes(PZK_FILE_BYTES + 1, 9));
    write_bytes(dir / "big.pzk", Bytes(100000, 9));
    std::vector<std::pair<std::string, std::string>> cases{
        {"missing.pzk", "cannot open 'missing.pzk': No such file or directory"},
        {"folder", "cannot open 'folder': is a directory"},
        {"empty.pzk", "'empty.pzk' is not a pzk file: it holds 0 bytes"},
        {"short.pzk", "'short.pzk' is not a pzk file: it holds 767 bytes"},
        {"long.pzk", "'long.pzk' is not a pzk file: it holds more than 768 bytes"},
        {"big.pzk", "'big.pzk' is not a pzk file: it holds more than 768 bytes"},
        // Expanded, the wildcard would name the files above. Windows gives
        // another reason: a name cannot hold a "*" there.
        {"*.pzk", "cannot open '*.pzk': "},
    };
#ifndef _WIN32
#ifdef __linux__
    // Opens, then fails on the first read.
    cases.emplace_back("/proc/self/mem", "cannot read '/proc/self/mem': Input/output error");
#endif
    write_bytes(dir / "locked.pzk", random_grid());
    fs::permissions(dir / "locked.pzk", fs::perms::none);
    cases.emplace_back("locked.pzk", "cannot open 'locked.pzk': Permission denied");
    bind_socket(dir / "socket");
    cases.emplace_back("socket", "cannot open 'socket': No such device or address");
#endif
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        expect_one_line_failure(pzkview_unprivileged({input}, dir.path()), 1, {message});
        expect_one_line_failure(pzkview_unprivileged({input, "out.bmp"}, dir.path()), 1, {message});
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(PzkViewOutput, AnOutputThatCannotBeCreatedIsOneLineExitOneAndNoFile)
{
    TempDir dir;
    const Bytes grid = random_grid();
    write_bytes(dir / "in.pzk", grid);
    fs::create_directories(dir / "folder");
    std::vector<std::pair<std::string, std::string>> cases{
        {"missing/out.bmp", "No such file or directory"},
        {"folder", "is a directory"},
        {"in.pzk/out.bmp", ""}, // the reason differs by platform
    };
#ifndef _WIN32
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.emplace_back("locked/out.bmp", "Permission denied");
    // There, not a folder, and no file to open.
    bind_socket(dir / "socket");
    cases.emplace_back("socket", "No such device or address");
#endif
    for (const auto& [output, reason] : cases) {
        SCOPED_TRACE(output);
        expect_one_line_failure(pzkview_unprivileged({"in.pzk", output}, dir.path()), 1,
                                {"cannot write '" + output + "': " + reason});
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(read_bytes(dir / "in.pzk"), grid);
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(dir / "locked" / "out.bmp"));
#endif
}

TEST(PzkViewSameFile, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    const Bytes grid = random_grid();
    write_bytes(dir / "in.pzk", grid);
    fs::create_hard_link(dir / "in.pzk", dir / "hard.pzk");
    std::vector<std::pair<std::string, std::string>> cases{
        {"in.pzk", "in.pzk"},        {"in.pzk", "./in.pzk"},
        {"in.pzk", "sub/../in.pzk"}, {"in.pzk", (dir / "in.pzk").string()},
        {"in.pzk", "hard.pzk"},      {"hard.pzk", "in.pzk"},
    };
#ifdef _WIN32
    cases.emplace_back("in.pzk", "IN.PZK");
    cases.emplace_back("in.pzk", "sub\\..\\in.pzk");
#else
    fs::create_symlink(dir / "in.pzk", dir / "soft.pzk");
    cases.emplace_back("in.pzk", "soft.pzk");
    cases.emplace_back("soft.pzk", "in.pzk");
#endif
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input + " " + output);
        expect_one_line_failure(pzkview({"--scale", "1", input, output}, dir.path()), 1,
                                {"refusing to write '" + output + "': it is the input file '" + input + "'"});
        EXPECT_EQ(read_bytes(dir / "in.pzk"), grid);
    }
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(dir / "soft.pzk"));
#endif
}

#ifdef _WIN32
TEST(PzkViewDeviceOutput, IsWrittenAsItIs)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"in.pzk", "NUL"}, dir.path()));
}
#else
TEST(PzkViewDeviceOutput, DevicesAndPipesAreWrittenAsTheyAreAndStay)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    fs::create_symlink("/dev/null", dir / "null");
    expect_success(pzkview({"in.pzk", "null"}, dir.path()));
    EXPECT_TRUE(fs::is_symlink(dir / "null"));

    // A pipe takes the bitmap as a file would, and is neither emptied first
    // nor removed.
    expect_success(pzkview({"in.pzk", "file.bmp"}, dir.path()));
    ASSERT_EQ(read_bytes(dir / "file.bmp").size(), 54u + 256 * 256 * 3);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const ToolRun run = run_program(
        "/bin/sh",
        // cat waits ten seconds at most for a writer that a run may never be.
        {"sh", "-c", "timeout 10 cat pipe > copy.bmp & \"$0\" in.pzk pipe; status=$?; wait; exit $status", PZKVIEW_EXE},
        dir.path());
    expect_success(run);
    EXPECT_EQ(read_bytes(dir / "copy.bmp"), read_bytes(dir / "file.bmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

TEST(PzkViewOutput, AWriteBeyondTheFileSizeLimitIsReportedAndLeavesNoFile)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    write_bytes(dir / "out.bmp", Bytes(5000, 7));
    // A file size limit far below the 3 MiB bitmap, with SIGXFSZ at its
    // default as a shell leaves it: the first bytes go to disk, the rest are
    // refused with EFBIG, which pzkview reports instead of being ended.
    // A close that fails as well, as a network file system's may, does not
    // hide the cause: the write failed first.
    for (const bool close_fails : {false, true}) {
        SCOPED_TRACE(close_fails ? "the close fails too" : "the close as usual");
        write_bytes(dir / "out.bmp", Bytes(5000, 7));
        const std::string preload = close_fails ? "LD_PRELOAD=" CLOSE_FAILS_LIBRARY : "LD_PRELOAD=";
        const ToolRun run = run_program(
            "/bin/sh",
            {"sh", "-c", "ulimit -f 8; exec env \"$1\" \"$0\" --scale 64 in.pzk out.bmp", PZKVIEW_EXE, preload},
            dir.path());
        expect_one_line_failure(run, 1, {"cannot write 'out.bmp': File too large"});
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    }
}

// A chain of links to nothing is followed as the system follows links: 40 of
// them lead to the file the run makes, 41 are too many, and nothing is made.
TEST(PzkViewOutput, FortyLinksToNothingLeadToTheFileMadeAndFortyOneAreTooMany)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"--scale", "1", "in.pzk", "alone.bmp"}, dir.path()));
    const Bytes bitmap = read_bytes(dir / "alone.bmp");
    for (const int links : {40, 41}) {
        SCOPED_TRACE(links);
        const TempDir chain;
        for (int n = 1; n < links; ++n) {
            fs::create_symlink("link-" + std::to_string(n + 1), chain / ("link-" + std::to_string(n)));
        }
        fs::create_symlink("made.bmp", chain / ("link-" + std::to_string(links)));
        const ToolRun run = pzkview({"--scale", "1", (dir / "in.pzk").string(), "link-1"}, chain.path());
        if (links == 40) {
            expect_success(run);
            EXPECT_EQ(read_bytes(chain / "made.bmp"), bitmap);
        } else {
            expect_one_line_failure(run, 1, {"cannot write 'link-1': Too many levels of symbolic links"});
            EXPECT_FALSE(fs::exists(fs::symlink_status(chain / "made.bmp")));
        }
        EXPECT_TRUE(fs::is_symlink(chain / "link-1"));
    }
}

// Each failure names its own cause, wherever the run meets it: a name far
// longer than any path, a link whose target would make the name too long,
// a folder as standard input and a file size limit of one byte.
TEST(PzkViewOutput, EachFailureNamesItsTrueCause)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    fs::create_directories(dir / "folder");
    // Folders of long names, with a link at the bottom to a long target that
    // is not there: the two together are longer than a path may be.
    fs::path deep;
    for (int n = 0; n < 12; ++n) {
        deep /= std::string(200, 'd');
    }
    fs::create_directories(dir / deep);
    std::string target;
    for (int n = 0; n < 15; ++n) {
        target += std::string(200, 't') + "/";
    }
    fs::create_symlink(target + "made.bmp", dir / deep / "l");
    const std::string linked = (deep / "l").string();
    const std::string far_too_long(10000, 'n');
    struct Case {
        const char* name;
        std::string script; // run by sh, pzkview as $0
        std::string message;
    };
    const std::vector<Case> cases{
        {"a name far too long", "exec \"$0\" in.pzk " + far_too_long,
         "cannot write '" + far_too_long + "': File name too long"},
        {"a link whose target makes the name too long", "exec \"$0\" in.pzk " + linked,
         "cannot write '" + linked + "': File name too long"},
        {"a folder as standard input", "exec \"$0\" - out.bmp <folder", "cannot open '-': Is a directory"},
        {"a file size limit of one byte", "exec prlimit --fsize=1 \"$0\" in.pzk out.bmp",
         "cannot write 'out.bmp': File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_program("/bin/sh", {"sh", "-c", c.script, PZKVIEW_EXE}, dir.path());
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "pzkview: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        EXPECT_TRUE(fs::is_symlink(dir / deep / "l"));
        EXPECT_EQ(entries_in(dir / deep), 1u);
    }
}

// A name, or a link's folder and target together, of 4095 bytes fits (here
// it names nothing), and one of 4096 does not: the room each is copied into
// is measured to the byte, terminator included. The asan workflow runs this
// too, and ends a run that writes one byte past that room.
TEST(PzkViewOutput, ANameOf4096BytesIsTooLongAndOneOf4095Fits)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    fs::create_directories(dir / "L");
    struct Case {
        std::string output;
        std::string cause;
    };
    std::vector<Case> cases{
        {missing_path(4095), "No such file or directory"},
        {missing_path(4096), "File name too long"},
    };
    for (const std::size_t size : {4095, 4096}) {
        // "L/" and the target.
        const std::string link = "L/l" + std::to_string(size);
        fs::create_symlink(missing_path(size - 2), dir / link);
        cases.push_back({link, size == 4095 ? "No such file or directory" : "File name too long"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.substr(0, 10) + "... of " + std::to_string(c.output.size()) + " bytes");
        const ToolRun run = pzkview({"in.pzk", c.output}, dir.path());
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "pzkview: cannot write '" + c.output + "': " + c.cause + "\n");
    }
    EXPECT_EQ(entries_in(dir / "L"), 2u);
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

// A file that the system will not shrink (a memory file sealed so, reached
// through /proc): it cannot be emptied, so the run fails, and the content it
// holds stays as it was, nothing written over it.
TEST(PzkViewOutput, AFileThatWillNotShrinkFailsTheRunAndKeepsItsContent)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    const std::string content(5000, 'm');
    const int sealed = memfd_create("zubrik-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0) << std::strerror(errno);
    ASSERT_EQ(write(sealed, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0) << std::strerror(errno);
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(sealed);
    const ToolRun run = pzkview({"in.pzk", path}, dir.path());
    expect_one_line_failure(run, 1, {"cannot write '" + path + "': Operation not permitted"});
    std::string left(content.size() + 1, '\0');
    EXPECT_EQ(pread(sealed, left.data(), left.size(), 0), static_cast<ssize_t>(content.size()));
    left.resize(content.size());
    EXPECT_EQ(left, content);
    close(sealed);
}

// A write into a pipe that a stop cuts short returns the part it wrote; the
// rest follows from where it ended, so the reader gets the bitmap exactly.
TEST(PzkViewOutput, AWriteThatAStopCutsShortGoesOnWhereItEnded)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"--scale", "64", "in.pzk", "alone.bmp"}, dir.path()));
    const Bytes bitmap = read_bytes(dir / "alone.bmp");
    ASSERT_EQ(bitmap.size(), 54u + 1024 * 1024 * 3);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Open for writing too, so that the pipe never reads as ended, however
    // late pzkview opens it.
    const int reader = open((dir / "pipe").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Running run = start_program(PZKVIEW_EXE, {"pzkview", "--scale", "64", "in.pzk", "pipe"}, dir.path());
    Bytes received;
    Bytes part(64 * 1024);
    while (received.size() < bitmap.size()) {
        // Stopped while its write waits on the full pipe, then let go on:
        // the write returns what it had put in the pipe so far.
        if (received.size() < bitmap.size() / 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            signal_program(run, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            signal_program(run, SIGCONT);
        }
        pollfd readable{reader, POLLIN, 0};
        if (poll(&readable, 1, 10'000) != 1) {
            break;
        }
        const ssize_t got = read(reader, part.data(), part.size());
        if (got <= 0) {
            break;
        }
        received.insert(received.end(), part.begin(), part.begin() + got);
    }
    // Nothing behind the bitmap either; a run that went on writing fails
    // once the reader has gone.
    ASSERT_EQ(fcntl(reader, F_SETFL, O_NONBLOCK), 0);
    EXPECT_LT(read(reader, part.data(), part.size()), 0);
    close(reader);
    expect_success(finish_program(std::move(run)));
    EXPECT_EQ(received.size(), bitmap.size());
    EXPECT_TRUE(received == bitmap);
}

// A close that reports a write it had put off fails the run, and none of
// the bitmap stays, behind a link either.
TEST(PzkViewOutput, AWriteReportedOnlyAtCloseFailsAndLeavesNoBitmap)
{
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "a new file");
        TempDir dir;
        write_bytes(dir / "in.pzk", random_grid());
        if (through_link) {
            write_bytes(dir / "target.bmp", Bytes(5000, 7));
            fs::create_symlink("target.bmp", dir / "out.bmp");
        }
        ASSERT_EQ(setenv("LD_PRELOAD", CLOSE_FAILS_LIBRARY, 1), 0);
        const ToolRun run = pzkview({"in.pzk", "out.bmp"}, dir.path());
        ASSERT_EQ(unsetenv("LD_PRELOAD"), 0);
        expect_one_line_failure(run, 1, {"cannot write 'out.bmp': Input/output error"});
        EXPECT_EQ(fs::is_symlink(dir / "out.bmp"), through_link);
        if (through_link) {
            EXPECT_EQ(read_bytes(dir / "target.bmp"), Bytes());
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        }
    }
}

// A reader that stalls holds pzkview's write into a pipe, as a FIFO by name
// or as standard output, but never its stops: Ctrl-C ends it at once, as it
// ends any program. Were it to hold them, the stalled reader lets go after
// five seconds and the stop comes only then.
TEST(PzkViewStops, AStopEndsAWriteThatAReaderStalls)
{
    for (const bool by_name : {true, false}) {
        SCOPED_TRACE(by_name ? "a FIFO by name" : "a FIFO as standard output");
        TempDir dir;
        write_bytes(dir / "in.pzk", random_grid());
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        Redirections into_fifo;
        if (!by_name) {
            into_fifo.output_file = dir / "pipe";
        }
        const auto start = std::chrono::steady_clock::now();
        Running run = start_program(PZKVIEW_EXE, {"pzkview", "--scale", "64", "in.pzk", by_name ? "pipe" : "-"},
                                    dir.path(), std::nullopt, into_fifo);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        signal_program(run, SIGINT);
        std::atomic<bool> ended = false;
        std::thread let_go([reader, &ended] {
            for (int waited = 0; waited < 100 && !ended; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            close(reader);
        });
        const ToolRun result = finish_program(std::move(run));
        ended = true;
        let_go.join();
        EXPECT_EQ(result.signal, SIGINT);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

#ifdef __linux__
// Only another run's lock holds pzkview's last step, as zubrik's: under any
// other program's lock on the output the bitmap is written at once; while a
// run holds its turn, pzkview waits for it.
TEST(PzkViewOutput, NoLockButARunsHoldsItsLastStep)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"in.pzk", "alone.bmp"}, dir.path()));
    ASSERT_EQ(read_bytes(dir / "alone.bmp").size(), 54u + 256 * 256 * 3);
    for (const LockKind kind : FOREIGN_LOCKS) {
        SCOPED_TRACE(name_of(kind));
        const ForeignLock lock(dir.path(), kind);
        ASSERT_TRUE(lock.held());
        expect_success(run_program("/usr/bin/timeout", {"timeout", "-k", "1", "10", PZKVIEW_EXE, "in.pzk", "out.pzk"},
                                   dir.path()));
        EXPECT_EQ(read_bytes(dir / "out.pzk"), read_bytes(dir / "alone.bmp"));
        fs::remove(dir / "out.pzk");
    }
    SCOPED_TRACE(name_of(LockKind::turns));
    ForeignLock lock(dir.path(), LockKind::turns);
    ASSERT_TRUE(lock.held());
    Running run = start_program(PZKVIEW_EXE, {"pzkview", "in.pzk", "out.pzk"}, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), Bytes()) << "written while a run held its turn";
    lock.release();
    expect_success(finish_program(std::move(run)));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), read_bytes(dir / "alone.bmp"));
}
#endif

// Runs into one FIFO take turns too: its reader gets one whole bitmap after
// the other, never the two mixed.
TEST(PzkViewOutput, RunsIntoOneFifoFollowOneAnother)
{
    TempDir dir;
    Bytes other = random_grid();
    std::reverse(other.begin(), other.end());
    write_bytes(dir / "a.pzk", random_grid());
    write_bytes(dir / "b.pzk", other);
    expect_success(pzkview({"--scale", "64", "a.pzk", "a.bmp"}, dir.path()));
    expect_success(pzkview({"--scale", "64", "b.pzk", "b.bmp"}, dir.path()));
    Bytes a_then_b = read_bytes(dir / "a.bmp");
    const Bytes b = read_bytes(dir / "b.bmp");
    ASSERT_EQ(b.size(), 54u + 1024 * 1024 * 3);
    Bytes b_then_a = b;
    b_then_a.insert(b_then_a.end(), a_then_b.begin(), a_then_b.end());
    a_then_b.insert(a_then_b.end(), b.begin(), b.end());
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Open for writing too, so that the FIFO never ends between the two.
        const int reader = open((dir / "pipe").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::vector<Running> runs;
        for (const char* input : {"a.pzk", "b.pzk"}) {
            runs.push_back(start_program(PZKVIEW_EXE, {"pzkview", "--scale", "64", input, "pipe"}, dir.path()));
        }
        Bytes received(a_then_b.size());
        std::size_t got = 0;
        while (got < received.size()) {
            const ssize_t part = read(reader, received.data() + got, received.size() - got);
            if (part <= 0) {
                break;
            }
            got += static_cast<std::size_t>(part);
        }
        close(reader);
        for (Running& run : runs) {
            expect_success(finish_program(std::move(run)));
        }
        EXPECT_TRUE(received == a_then_b || received == b_then_a);
    }
}

TEST(PzkViewOutput, NoMemoryForTheBitmapIsOneLineExitOneAndNoFile)
{
#ifdef MALLOC_IS_THE_SANITIZERS
    GTEST_SKIP() << "AddressSanitizer's malloc, linked into pzkview, comes before any preloaded one";
#endif
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    ASSERT_EQ(setenv("LD_PRELOAD", LARGE_MALLOC_FAILS_LIBRARY, 1), 0);
    const ToolRun run = pzkview({"--scale", "64", "in.pzk", "out.bmp"}, dir.path());
    const ToolRun small = pzkview({"--scale", "1", "in.pzk", "small.bmp"}, dir.path());
    ASSERT_EQ(unsetenv("LD_PRELOAD"), 0);
    expect_one_line_failure(run, 1, {"cannot make the bitmap: Cannot allocate memory"});
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    expect_success(small);
}

TEST(PzkViewOutput, AFullDeviceFailsAndStays)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    fs::create_symlink("/dev/full", dir / "full");
    expect_one_line_failure(pzkview({"in.pzk", "full"}, dir.path()), 1,
                            {"cannot write 'full': No space left on device"});
    EXPECT_TRUE(fs::is_symlink(dir / "full"));

    // Nor does a full standard output pass for success: the drawing, more than
    // a stdio buffer holds, nor the help text, which only the flush sends.
    for (const char* words : {"in.pzk", "--help"}) {
        SCOPED_TRACE(words);
        const ToolRun run = run_program(
            "/bin/sh", {"sh", "-c", std::string("exec \"$0\" ") + words + " > /dev/full", PZKVIEW_EXE}, dir.path());
        expect_one_line_failure(run, 1, {"cannot write to standard output: No space left on device"});
    }
}
#endif

TEST(PzkViewCommandLine, UsageErrorsExitTwoWithTheUsageAndTouchNothing)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "no input file"},
        {{"--scale", "4"}, "no input file"},
        {{"in.pzk", "out.bmp", "third.bmp"}, "too many files"},
        {{"in.pzk", "out.bmp", "--scale"}, "--scale needs a number"},
        {{"--scale", "0", "in.pzk", "out.bmp"}, "bad scale '0'"},
        {{"--scale", "65", "in.pzk", "out.bmp"}, "bad scale '65'"},
        {{"--scale", "-1", "in.pzk", "out.bmp"}, "bad scale '-1'"},
        {{"--scale", "+4", "in.pzk", "out.bmp"}, "bad scale '+4'"},
        {{"--scale", " 4", "in.pzk", "out.bmp"}, "bad scale ' 4'"},
        {{"--scale", "4x", "in.pzk", "out.bmp"}, "bad scale '4x'"},
        {{"--scale", "1.5", "in.pzk", "out.bmp"}, "bad scale '1.5'"},
        {{"--scale", "", "in.pzk", "out.bmp"}, "bad scale ''"},
        {{"--scale", "4294967312", "in.pzk", "out.bmp"}, "bad scale '4294967312'"},
        {{"--size", "4", "in.pzk", "out.bmp"}, "unknown option '--size'"},
        {{"in.pzk", "-s", "out.bmp"}, "unknown option '-s'"},
        {{"--HELP"}, "unknown option '--HELP'"},
        {{"in.pzk", "--colors"}, "--colors needs 256 or 24bit"},
        {{"--colors", "16", "in.pzk"}, "bad colours '16'"},
        {{"--colors", "24-bit", "in.pzk"}, "bad colours '24-bit'"},
        {{"--colors", "truecolor", "in.pzk"}, "bad colours 'truecolor'"},
        {{"--colors", "256 ", "in.pzk"}, "bad colours '256 '"},
        {{"--colors", "", "in.pzk"}, "bad colours ''"},
        {{"--colours", "256", "in.pzk"}, "unknown option '--colours'"},
    };
    for (const auto& [words, message] : cases) {
        SCOPED_TRACE(message);
        const ToolRun run = pzkview(words, dir.path());
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors.rfind("pzkview: " + message, 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(console_text("\n" + USAGE_LINE + "\n")), std::string::npos) << run.errors;
    }
    EXPECT_EQ(entries_in(dir.path()), 1u) << "nothing written";
}

TEST(PzkViewCommandLine, AMessageLongerThanItsBufferComesWhole)
{
    TempDir dir;
    const std::string option = "--" + std::string(5000, 'x');
    const ToolRun run = pzkview({option}, dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.errors, console_text("pzkview: unknown option '" + option + "'\n" + USAGE_LINE +
                                       "\n       pzkview --help | --version\n"));
}

#ifdef __linux__
// pzkview's message that `path` cannot be opened, there being nothing there.
std::string cannot_open(const std::string& path)
{
    return "pzkview: cannot open '" + path + "': No such file or directory\n";
}

// A path whose message is `size` bytes long.
std::string path_for_message_of(std::size_t size)
{
    return missing_path(size - cannot_open("").size());
}

// Each message goes out in one write(2), so that the lines of runs that
// share standard error never mix: a short one, one that fills its room on
// the stack to the last byte, and one a byte longer.
TEST(PzkViewMessages, EachIsOneWrite)
{
    TempDir dir;
    if (run_program("/bin/sh", {"sh", "-c", "exec strace -o /dev/null true"}, dir.path()).exit_status != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    // A sanitizer's leak check cannot run under strace.
    const char* const before = std::getenv("ASAN_OPTIONS");
    const std::string leaks_unchecked =
        "ASAN_OPTIONS=" + std::string(before == nullptr ? "" : before) + ":detect_leaks=0";
    for (const std::string& input :
         {std::string("missing.pzk"), path_for_message_of(2048), path_for_message_of(2049)}) {
        SCOPED_TRACE(cannot_open(input).size());
        const ToolRun run = run_program("/usr/bin/env",
                                        {"env", leaks_unchecked, "strace", "-o", (dir / "calls").string(), "-e",
                                         "trace=write", "-e", "signal=none", PZKVIEW_EXE, input},
                                        dir.path());
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, cannot_open(input));
        const Bytes calls = read_bytes(dir / "calls");
        const std::string traced(calls.begin(), calls.end());
        std::size_t writes = 0;
        for (std::size_t at = traced.find("write(2, "); at != std::string::npos;
             at = traced.find("write(2, ", at + 1)) {
            ++writes;
        }
        EXPECT_EQ(writes, 1u) << traced;
    }
}

// With no memory beyond the room on the stack, a longer message still comes
// whole, its parts one after another.
TEST(PzkViewMessages, WithNoMemoryALongMessageStillComesWhole)
{
#ifdef MALLOC_IS_THE_SANITIZERS
    GTEST_SKIP() << "AddressSanitizer's malloc, linked into pzkview, comes before any preloaded one";
#endif
    TempDir dir;
    const std::string option = "--" + std::string(5000, 'x');
    const std::string input = path_for_message_of(2049);
    ASSERT_EQ(setenv("LD_PRELOAD", LARGE_MALLOC_FAILS_LIBRARY, 1), 0);
    ASSERT_EQ(setenv("ZUBRIK_MALLOC_MOST", "2048", 1), 0);
    const ToolRun usage = pzkview({option}, dir.path());
    const ToolRun unopened = pzkview({input}, dir.path());
    ASSERT_EQ(unsetenv("ZUBRIK_MALLOC_MOST"), 0);
    ASSERT_EQ(unsetenv("LD_PRELOAD"), 0);
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_EQ(usage.errors,
              "pzkview: unknown option '" + option + "'\n" + USAGE_LINE + "\n       pzkview --help | --version\n");
    EXPECT_EQ(unopened.exit_status, 1);
    EXPECT_EQ(unopened.errors, cannot_open(input));
}
#endif

TEST(PzkViewCommandLine, HelpAndVersionGoToStandardOutputAndExitZero)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"},
          std::vector<std::string>{"in.pzk", "out.bmp", "--help", "--scale", "0"}}) {
        const ToolRun run = pzkview(words, dir.path());
        expect_success(run);
        EXPECT_EQ(run.output.rfind(console_text(USAGE_LINE + "\n"), 0), 0u) << run.output;
        EXPECT_NE(run.output.find("--scale N"), std::string::npos);
        EXPECT_NE(run.output.find("--colors 256|24bit"), std::string::npos);
        EXPECT_NE(run.output.find("Exit status"), std::string::npos);
    }
    // The version of zubrik's usage banner.
    const ToolRun run = pzkview({"--version"}, dir.path());
    expect_success(run);
    EXPECT_EQ(run.output, console_text("pzkview " ZUBRIK_VERSION "\n"));
    EXPECT_EQ(entries_in(dir.path()), 1u) << "nothing written";
}

TEST(PzkViewTerminal, AStandardOutputWithoutAReaderIsAReportedFailure)
{
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    // As `pzkview in.pzk | true`, the reader gone before pzkview writes.
    Redirections reader_gone;
    reader_gone.output_reader_gone = true;
    const ToolRun run = run_program(PZKVIEW_EXE, {"pzkview", "in.pzk"}, dir.path(), std::nullopt, reader_gone);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.errors.find("pzkview: cannot write to standard output: "), std::string::npos) << run.errors;
}

// Runs into one output take turns at their last step: each round leaves one
// whole bitmap, never two written one after the other into one file.
TEST(PzkViewOutput, RunsIntoOneOutputLeaveOneWholeBitmap)
{
#ifdef _WIN32
    constexpr int TOGETHER = 5;
    constexpr int ROUNDS = 3;
#else
    constexpr int TOGETHER = 8;
    constexpr int ROUNDS = 10;
#endif
    TempDir dir;
    write_bytes(dir / "in.pzk", random_grid());
    expect_success(pzkview({"--scale", "64", "in.pzk", "alone.bmp"}, dir.path()));
    const Bytes whole = read_bytes(dir / "alone.bmp");
    ASSERT_EQ(whole.size(), 54u + 1024 * 1024 * 3);
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::vector<Running> runs;
        for (int n = 0; n < TOGETHER; ++n) {
            runs.push_back(start_program(PZKVIEW_EXE, {"pzkview", "--scale", "64", "in.pzk", "out.bmp"}, dir.path()));
        }
        for (Running& run : runs) {
            expect_success(finish_program(std::move(run)));
        }
        EXPECT_EQ(read_bytes(dir / "out.bmp"), whole);
    }
}

} // namespace
