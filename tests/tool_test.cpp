#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/checked_run.h"
#include "tests/end_to_end_bitmaps.h"
#include "tests/expected_texts.h"
#include "tests/sanitizer_build.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Built once on first use and shared. Size and picture must stay the same as in the
// expected_pzk(13, 11, test_picture) that tests compare with.
const Bytes& sample()
{
    static const Bytes bitmap = bmp_24(13, 11, false, test_picture);
    return bitmap;
}

TEST(Banner, ShownForNoArgumentAndForMoreThanTwo)
{
    TempDir dir;
    // A real bitmap is there, so a wrongly started conversion would leave a file behind; the count
    // of 1 below is a.bmp itself.
    write_bytes(dir / "a.bmp", sample());
    EXPECT_EQ(zubrik({"zubrik"}, dir.path()), banner("zubrik"));
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "b.pzk", "c"}, dir.path()), banner("zubrik"));
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "b.pzk", "c", "d"}, dir.path()), banner("zubrik"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing written";
}

TEST(Banner, NamesTheToolByItsLoweredBaseName)
{
    TempDir dir;
    const std::string too_long = "/" + std::string(5000, 'D') + "/ZUBRIK.EXE";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"zubrik", "zubrik"},
        {"/opt/Tools/ZUBRIK.EXE", "zubrik"},
        {"/opt/Tools/My.Tool.exe", "my.tool"},
        {"bin/sub/../Zub", "zub"},
        {"./.hidden", ""},
        {too_long, too_long}, // no full path: shown as typed
        {"/opt/%s%n/Z%d%n.exe", "z%d%n"},
#ifdef _WIN32
        {"C:\\Tools\\ZUBRIK.EXE", "zubrik"},
        {"..\\Bin\\My.Tool.exe", "my.tool"},
#else
        {std::string(300, 'Z'), std::string(255, 'z')},
        // Only '/' separates here.
        {"Tools\\ZUB", "tools\\zub"},
        {"/opt/..\\Bin\\My.Tool.exe", "..\\bin\\my.tool"},
#endif
    };
    for (const auto& [invocation, shown] : cases) {
        SCOPED_TRACE(invocation.substr(0, 40));
        EXPECT_EQ(zubrik({invocation}, dir.path()), banner(shown));
    }
}

#ifndef _WIN32
// The banner shows the name from bytes the tool has set, and no byte past
// it: valgrind reports any byte handed to the system that was never set.
TEST(Banner, LeavesValgrindNothingToReport)
{
    if (SANITIZER_BUILD) {
        GTEST_SKIP() << "valgrind cannot run a sanitizer build";
    }
    TempDir dir;
    if (run_program("/bin/sh", {"sh", "-c", "exec valgrind --version"}, dir.path()).exit_status != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"zubrik", "zubrik"},
        {"My.Tool.EXE", "my.tool"},
        {std::string(200, 'Z'), std::string(200, 'z')},
    };
    for (const auto& [invocation, shown] : cases) {
        SCOPED_TRACE(invocation.substr(0, 40));
        fs::create_symlink(tool_program(), dir / invocation);
        const ToolRun run = run_program(
            "/bin/sh", {"sh", "-c", "exec valgrind -q --error-exitcode=99 \"$0\"", "./" + invocation}, dir.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, banner(shown));
    }
}
#endif

TEST(HelpAndVersion, TheOnlyArgumentAnsweredAndNothingConverted)
{
    TempDir dir;
    // Files of those names are there, and still not what the words mean.
    write_bytes(dir / "--help", sample());
    write_bytes(dir / "--version", sample());
    // The banner as with no argument, naming the tool the same way, then
    // what a user needs first.
    for (const std::string invocation : {"zubrik", "/opt/Tools/ZUBRIK.EXE"}) {
        SCOPED_TRACE(invocation);
        const std::string help = zubrik({invocation, "--help"}, dir.path());
        EXPECT_TRUE(help.starts_with(banner("zubrik"))) << help;
        for (const char* told : {"pzk.tmp", "A lone - as input_file", "\"output_file:\"", "\"error:\"",
                                 "stage at which the conversion stopped", "success and after a failure alike",
                                 "stopped (Ctrl-C, say) ends as any stopped", "The manual: "}) {
            EXPECT_NE(help.find(told), std::string::npos) << told;
        }
        // A stopped run exits as the stop would, not with 0.
        EXPECT_EQ(help.find("always 0"), std::string::npos) << help;
    }
    EXPECT_EQ(zubrik({"zubrik", "--version"}, dir.path()), console_text("zubrik " ZUBRIK_VERSION "\n"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "nothing written";
    EXPECT_EQ(read_bytes(dir / "--help"), sample());
}

TEST(HelpAndVersion, EveryOtherCommandLineTakesTheWordsAsPaths)
{
    TempDir dir;
    write_bytes(dir / "--help", sample());
    const Bytes pzk = expected_pzk(13, 11, test_picture);

    // A file named --help converts when it is named otherwise, or given an output.
    EXPECT_EQ(zubrik({"zubrik", "./--help"}, dir.path()), result_line(dir / "pzk.tmp"));
    EXPECT_EQ(read_bytes(dir / "pzk.tmp"), pzk);
    EXPECT_EQ(zubrik({"zubrik", "--help", "out.pzk"}, dir.path()), result_line(dir / "out.pzk"));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), pzk);

    // Three arguments are the banner, whatever they are.
    EXPECT_EQ(zubrik({"zubrik", "--version", "--help", "x"}, dir.path()), banner("zubrik"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "--help, pzk.tmp and out.pzk alone";

    // Near misses are input files, here missing (Windows would find --HELP
    // as --help).
    TempDir empty;
    // The words catch a looser match: --HELP and --Version one that ignores case, --help= and
    // --version2 one that compares just the beginning, -h and -V short forms.
    for (const std::string word : {"--HELP", "-help", "-h", "--help=", "--version2", "-V", "--Version"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(zubrik({"zubrik", word}, empty.path()), failure_report(1));
        EXPECT_EQ(zubrik({"zubrik", word, "out.pzk"}, empty.path()), failure_report(1));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(empty.path()), fs::directory_iterator()), 0);
}

TEST(DefaultOutput, GoesBesideTheInvocationNameAsTyped)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "bin");
    write_bytes(dir / "a.bmp", sample());

    // Started by its bare name through PATH: the current directory.
    EXPECT_EQ(zubrik({"zubrik", "a.bmp"}, dir.path()), result_line(dir / "pzk.tmp"));
    EXPECT_EQ(read_bytes(dir / "pzk.tmp"), expected_pzk(13, 11, test_picture));

    // Started through a relative path: beside that path, wherever the tool lies.
    EXPECT_EQ(zubrik({"../bin/zubrik", "../a.bmp"}, dir / "sub"), result_line(dir / "bin" / "pzk.tmp"));
    EXPECT_EQ(read_bytes(dir / "bin" / "pzk.tmp"), expected_pzk(13, 11, test_picture));
}

TEST(DefaultOutput, GoesBesideAnAbsoluteOrDotSlashName)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "Tools");
    write_bytes(dir / "a.bmp", sample());
    struct Case {
        fs::path directory;
        std::string invocation;
        fs::path output;
    };
    // Folder to start in, name typed, and where pzk.tmp must appear. In the second case the tool
    // starts in sub but writes to bin, because the absolute name decides.
    const std::vector<Case> cases{
        {dir / "bin", "./zubrik", dir / "bin" / "pzk.tmp"},
        {dir / "sub", (dir / "bin" / "zubrik").string(), dir / "bin" / "pzk.tmp"},
#ifndef _WIN32
        // Only '/' separates here: this is one name, in the current directory.
        {dir.path(), "Tools\\ZUB", dir / "pzk.tmp"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invocation);
        EXPECT_EQ(zubrik({c.invocation, (dir / "a.bmp").string()}, c.directory), result_line(c.output));
        EXPECT_EQ(read_bytes(c.output), expected_pzk(13, 11, test_picture));
        // The first two cases write the same bin/pzk.tmp; without the removal the second's content
        // check could pass on the file of the first.
        fs::remove(c.output);
    }
}

TEST(CommandLine, AnEmptyArgumentVectorOrInvocationNameIsTheDefaultName)
{
    TempDir dir;
    // The folder has a dot and capitals: a name made from the current folder would show in the
    // banner as something other than zubrik.
    fs::create_directories(dir / "Sub.Dir");
    write_bytes(dir / "a.bmp", sample());
    // With no words at all Linux hands over one empty word; Windows the program's path.
    EXPECT_EQ(zubrik({}, dir / "Sub.Dir"), banner("zubrik"));
    EXPECT_EQ(zubrik({""}, dir / "Sub.Dir"), banner("zubrik"));
    // Like a bare name, an empty one has its pzk file in the current directory.
    EXPECT_EQ(zubrik({"", "../a.bmp"}, dir / "Sub.Dir"), result_line(dir / "Sub.Dir" / "pzk.tmp"));
    EXPECT_EQ(read_bytes(dir / "Sub.Dir" / "pzk.tmp"), expected_pzk(13, 11, test_picture));
    EXPECT_FALSE(fs::exists(dir / "pzk.tmp"));
}

TEST(ExplicitOutput, APercentSignIsPrintedAsItIs)
{
    TempDir dir;
    // Used as a print format, %s, %n and %d would read arguments that were never passed; the
    // folder and the file name both test that.
    fs::create_directories(dir / "p%s%n");
    write_bytes(dir / "a.bmp", sample());
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "p%s%n/o%d.pzk"}, dir.path()), result_line(dir / "p%s%n" / "o%d.pzk"));
    EXPECT_EQ(read_bytes(dir / "p%s%n" / "o%d.pzk"), expected_pzk(13, 11, test_picture));
}

TEST(ExplicitOutput, IsCreatedUnderItsFullPathAndPrintedAsItIs)
{
    TempDir dir;
    fs::create_directories(dir / "Out");
    write_bytes(dir / "a.bmp", sample());
    // 5000 bytes are more than the 768 of a converted sample, so a file written over without being
    // cut would keep a tail and fail the comparison.
    write_bytes(dir / "Out" / "Pic.PZK", Bytes(5000, 7)); // an earlier file is replaced

    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "Out/Pic.PZK"}, dir.path()), result_line(dir / "Out" / "Pic.PZK"));
    EXPECT_EQ(read_bytes(dir / "Out" / "Pic.PZK"), expected_pzk(13, 11, test_picture));

    // No folder x exists, so on POSIX this spelling opens only if "x/.." is resolved as text
    // first; the doubled separator and the single dot must go as well.
    const std::string spelled = (dir / "Out").string() + "//./x/../Second.pzk";
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", spelled}, dir.path()), result_line(dir / "Out" / "Second.pzk"));
    EXPECT_EQ(read_bytes(dir / "Out" / "Second.pzk").size(), 768u);
}

struct StageCase {
    const char* name;
    Bytes input; // empty: no input file at all
    int stage;
};

// Compression 1 makes the tool fail at stage 6, as the device tests expect, which is after the
// output has been created.
Bytes with_compression(std::uint32_t compression)
{
    BmpFields fields;
    fields.compression = compression;
    return make_bmp(fields, {}, Bytes(4, 0));
}

TEST(FailureReport, NamesTheStageAndLeavesNoFailedOutput)
{
    std::vector<StageCase> cases{{"no input file", {}, 1}};
    for (const BitmapCase& c : end_to_end_bitmaps()) {
        if (c.stage != 0) {
            cases.push_back({c.name, c.bitmap, c.stage});
        }
    }
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.input.empty()) {
            write_bytes(dir / "in.bmp", c.input);
        }
        const Bytes earlier(900, 0x42);
        // An earlier output stands there to tell the two outcomes apart. A missing input fails at
        // stage 1 and must leave its 900 bytes; a bitmap that fails at stage 6 has already
        // replaced it, and the tool must remove what it began.
        write_bytes(dir / "out.pzk", earlier);
        EXPECT_EQ(zubrik({"zubrik", "in.bmp", "out.pzk"}, dir.path()), failure_report(c.stage));
        if (c.stage < 4) {
            EXPECT_EQ(read_bytes(dir / "out.pzk"), earlier) << "untouched before the output is created";
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.pzk")) << "a failed output is removed";
        }
        if (!c.input.empty()) {
            EXPECT_EQ(read_bytes(dir / "in.bmp"), c.input);
        }
    }
}

TEST(FailureReport, OutputsThatCannotBeCreated)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", sample());
    fs::create_directories(dir / "folder");
    const Bytes earlier(700, 0x42);
    write_bytes(dir / "afile", earlier);
    // A final "." or ".." names a folder, as a final separator does: never
    // the file or the new name before it.
    const std::vector<std::string> outputs{"",        "folder",   "missing/out.pzk", "a.bmp/out.pzk", "folder/",
                                           "afile/.", "afile/..", "newname/.",       "newname/..",    "afile/"};
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        EXPECT_EQ(zubrik({"zubrik", "a.bmp", output}, dir.path()), failure_report(4));
    }
    // Nothing was created in these runs, so the removal of failed outputs must not reach what was
    // there before. A newname in the folder would show that the final dot was dropped from the
    // path.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(read_bytes(dir / "a.bmp"), sample());
    EXPECT_EQ(read_bytes(dir / "afile"), earlier);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "newname"));
}

TEST(FailureReport, NoOutputPathMeansNothingIsOpened)
{
    TempDir dir;
    // The input does not exist, so reaching the conversion would report stage 1.
    const std::string too_long = "/" + std::string(5000, 'o') + "/out.pzk";
    // Stage 0: the output path has no full form, so the tool stops before it looks at the input.
    EXPECT_EQ(zubrik({"zubrik", "missing.bmp", too_long}, dir.path()), failure_report(0));
    // Here the invocation name is too long, and the default output path is built from it.
    EXPECT_EQ(zubrik({"/" + std::string(5000, 'b') + "/zubrik", "missing.bmp"}, dir.path()), failure_report(0));
}

TEST(FailureReport, AnInputThatIsAFolderDoesNotOpen)
{
    TempDir dir;
    fs::create_directories(dir / "folder");
    // On POSIX a folder can be opened for reading and fails first when read, so the tool has to
    // refuse it itself to report stage 1.
    EXPECT_EQ(zubrik({"zubrik", "folder", "out.pzk"}, dir.path()), failure_report(1));
    EXPECT_FALSE(fs::exists(dir / "out.pzk"));
}

TEST(SameFile, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    write_bytes(dir / "a.bmp", sample());
    // A hard link has another path but is the same file, so comparing paths is not enough.
    fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
    std::vector<std::vector<std::string>> command_lines{
        {"zubrik", "a.bmp", "a.bmp"},        {"zubrik", "a.bmp", "./a.bmp"},
        {"zubrik", "a.bmp", "sub/../a.bmp"}, {"zubrik", "a.bmp", (dir / "a.bmp").string()},
        {"zubrik", "a.bmp", "hard.bmp"},     {"zubrik", "hard.bmp", "a.bmp"},
    };
#ifdef _WIN32
    command_lines.push_back({"zubrik", "a.bmp", "A.BMP"});
    command_lines.push_back({"zubrik", "a.bmp", "sub\\..\\a.bmp"});
#else
    fs::create_symlink(dir / "a.bmp", dir / "soft.bmp");
    command_lines.push_back({"zubrik", "a.bmp", "soft.bmp"});
    command_lines.push_back({"zubrik", "soft.bmp", "a.bmp"});
#endif
    for (const auto& words : command_lines) {
        SCOPED_TRACE(words[1] + " " + words[2]);
        EXPECT_EQ(zubrik(words, dir.path()), failure_report(4));
        // Opening the output for writing would already have emptied the input, so the check must
        // come before that.
        EXPECT_EQ(read_bytes(dir / "a.bmp"), sample());
    }

    // The default output path names the input.
    write_bytes(dir / "pzk.tmp", sample());
    EXPECT_EQ(zubrik({"zubrik", "pzk.tmp"}, dir.path()), failure_report(4));
    EXPECT_EQ(read_bytes(dir / "pzk.tmp"), sample());
}

TEST(CommandLine, WildcardsReachTheToolUnexpanded)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", sample());
    // Expanded, "*.bmp" would name a.bmp and convert.
    EXPECT_EQ(zubrik({"zubrik", "*.bmp", "out.pzk"}, dir.path()), failure_report(1));
    EXPECT_EQ(zubrik({"zubrik", "?.bmp", "out.pzk"}, dir.path()), failure_report(1));
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "out *?.pzk", "x"}, dir.path()), banner("zubrik"));
    EXPECT_FALSE(fs::exists(dir / "out.pzk"));
}

TEST(WriteFault, AStandardOutputWithoutAReaderEndsWithStatus0AndTheFileWritten)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", sample());
    write_bytes(dir / "rle.bmp", with_compression(1));
    // As `zubrik a.bmp out.pzk | true`: the report cannot be read, and must not
    // be the end of the tool.
    Redirections reader_gone;
    reader_gone.output_reader_gone = true;
    // On POSIX a tool ended by SIGPIPE would have status -1 here, so 0 shows that it outlived the
    // failed write.
    EXPECT_EQ(run_tool({"zubrik", "a.bmp", "out.pzk"}, dir.path(), std::nullopt, reader_gone).exit_status, 0);
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(13, 11, test_picture));
    // out.pzk from the run above is still there; the failing conversion replaces and then removes
    // it, though its report cannot be read either.
    EXPECT_EQ(run_tool({"zubrik", "rle.bmp", "out.pzk"}, dir.path(), std::nullopt, reader_gone).exit_status, 0);
    EXPECT_FALSE(fs::exists(dir / "out.pzk"));
}

struct PipeCase {
    const char* name;
    Bytes bitmap;
    std::string output; // the tool's printed text
    Bytes received;     // what the pipe's reader gets
};

// A pipe as output gets the whole grid or nothing, whatever stage fails.
std::vector<PipeCase> pipe_cases(const fs::path& output)
{
    std::vector<PipeCase> cases;
    for (const BitmapCase& c : end_to_end_bitmaps()) {
        // A bitmap of stage 0 prints the result line and sends converted_grid; a failing one
        // prints its report and sends no byte, even when it fails at a stage above 4, where a
        // plain file would already have been created.
        cases.push_back(c.stage == 0 ? PipeCase{c.name, c.bitmap, result_line(output), converted_grid()}
                                     : PipeCase{c.name, c.bitmap, failure_report(c.stage), {}});
    }
    return cases;
}

#ifdef _WIN32
// Needs the ANSI code page 932; CTest runs it so under Wine.
TEST(DoubleByteNames, AreNeverSplitBySeparatorSearchOrLowering)
{
    // The bytes below are double-byte characters under this code page; under a single-byte one
    // they would be separate characters and the test would prove nothing.
    if (GetACP() != 932) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
    }
    TempDir dir;
    // 表 (0x95 0x5C) ends in a backslash byte, ア (0x83 0x41) in an 'A'.
    const std::string folder = "\x95\x5C\x83\x41";
    const std::string narrow_dir = dir.path().string();
    ASSERT_TRUE(CreateDirectoryA((narrow_dir + "\\" + folder).c_str(), nullptr));
    write_bytes(dir / "a.bmp", sample());
    const std::string shown_folder = shown_path(narrow_dir) + "\\" + folder;

    // Invoked as a tool named 表 in that folder: the pzk file goes into the folder.
    EXPECT_EQ(zubrik({folder + "\\\x95\x5C", "a.bmp"}, dir.path()),
              console_text("output_file:\n    " + shown_folder + "\\pzk.tmp\n"));
    EXPECT_NE(GetFileAttributesA((narrow_dir + "\\" + folder + "\\pzk.tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    // OUT.PZK is lowered but the 0x41 of the folder name must stay: lowered as a single byte it
    // would become 0x61 and name another folder.
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", folder + "\\OUT.PZK"}, dir.path()),
              console_text("output_file:\n    " + shown_folder + "\\out.pzk\n"));

    EXPECT_EQ(zubrik({folder + "\\" + folder + "ZUB.EXE"}, dir.path()), banner(folder + "zub"));
}

TEST(DeviceOutput, IsWrittenButNeverRemoved)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", sample());
    write_bytes(dir / "rle.bmp", with_compression(1));
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "NUL"}, dir.path()), result_line("\\\\.\\NUL"));
    // Stage 6 fails after the output was opened, where a plain file would be removed.
    EXPECT_EQ(zubrik({"zubrik", "rle.bmp", "NUL"}, dir.path()), failure_report(6));
}

TEST(PipeOutput, ANamedPipeGetsTheWholeGridOnItsFirstConnectionOrNothing)
{
    TempDir dir;
    const std::string pipe = "\\\\.\\pipe\\zubrik-test-" + std::to_string(GetCurrentProcessId());
    for (const PipeCase& c : pipe_cases(pipe)) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "in.bmp", c.bitmap);
        // One instance: a second connection would find the pipe busy.
        const HANDLE server =
            CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        Bytes received;
        // Runs beside the tool because ConnectNamedPipe waits for a client, and a full pipe would
        // hold the tool until someone reads it.
        std::thread first_connection([&] {
            if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                std::uint8_t buffer[4096];
                DWORD got = 0;
                while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                    received.insert(received.end(), buffer, buffer + got);
                }
            }
        });
        const std::string output = zubrik({"zubrik", "in.bmp", pipe}, dir.path());
        // A tool that never connected leaves the server waiting: connect once, empty.
        const HANDLE late = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (late != INVALID_HANDLE_VALUE) {
            CloseHandle(late);
        }
        first_connection.join();
        CloseHandle(server);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(received, c.received);
    }
}
#else
TEST(DeviceOutput, IsWrittenButNeverRemoved)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", sample());
    write_bytes(dir / "rle.bmp", with_compression(1));
    // The link lies in the test's own folder, where a removal would succeed and show.
    fs::create_symlink("/dev/null", dir / "null");

    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "null"}, dir.path()), result_line(dir / "null"));
    EXPECT_EQ(zubrik({"zubrik", "rle.bmp", "null"}, dir.path()), failure_report(6));
    EXPECT_TRUE(fs::is_symlink(dir / "null"));
}

TEST(PipeOutput, AFifoWaitsForItsReaderAndGetsTheWholeGridOrNothing)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "out.pzk").c_str(), 0600), 0);
    for (const PipeCase& c : pipe_cases(dir / "out.pzk")) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "in.bmp", c.bitmap);
        std::string output;
        std::thread tool([&] { output = zubrik({"zubrik", "in.bmp", "out.pzk"}, dir.path()); });
        // The reader comes late, so the tool meets the FIFO without one. All
        // the tool writes fits in the FIFO, so it can be read once the tool is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int reader = open((dir / "out.pzk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        tool.join();
        ASSERT_GE(reader, 0);
        const std::string text = read_until_end(reader);
        const Bytes received(text.begin(), text.end());
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(received, c.received);
        EXPECT_TRUE(fs::is_fifo(dir / "out.pzk"));
    }
}
#endif

} // namespace
