// The Windows build's output side where Windows differs: a failing run's
// file moved aside before it goes, standard output told by the file it
// writes into, a final "." after a double-byte name, and a pipe whose reader
// has gone.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "cli/paths.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tests/current_directory.h"
#include "tests/end_to_end_bitmaps.h"
#include "tests/expected_texts.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A name in the ANSI code page, as the tool takes it on its command line;
// empty when the name does not fit the code page.
std::string ansi_of(const std::wstring& name)
{
    BOOL lost = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lost);
    if (length <= 1 || lost) {
        return {};
    }
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, ansi.data(), length, nullptr, &lost);
    ansi.pop_back();
    return ansi;
}

Bytes bytes_at(const fs::path& path)
{
    Bytes bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    std::uint8_t buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    CloseHandle(file);
    return bytes;
}

// Every name in a folder, whole in UTF-16, and its bytes.
using Files = std::map<std::wstring, Bytes>;

Files files_in(const fs::path& folder)
{
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().wstring()] = bytes_at(entry.path());
    }
    return files;
}

// True when a file the system is to delete still stands at `path`.
bool marked_for_deletion(const fs::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Windows refuses to open such a file.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    FILE_STANDARD_INFO info{};
    const bool pending = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) && info.DeletePending;
    CloseHandle(file);
    return pending;
}

const BitmapCase& bitmap_case(int stage)
{
    static const std::vector<BitmapCase> cases = end_to_end_bitmaps();
    for (const BitmapCase& c : cases) {
        if (c.stage == stage) {
            return c;
        }
    }
    return cases.front();
}

// Bytes of the bitmap before its info header, after which the tool has
// opened its output.
constexpr std::size_t FILE_HEADER = 14;

// A run waiting on its input after it has opened its output.
struct WaitingRun {
    PausedInput input;
    Running tool;

    WaitingRun(const fs::path& inputs, const std::string& output, const fs::path& current)
        : input(inputs), tool(start_program(tool_program(), {"zubrik", input.path(), output}, current))
    {
    }

    // Nothing shows that a Windows program holds a file open: it has opened
    // the output once that is there, and its next read waits for input.
    bool until_open(const fs::path& output)
    {
        const Bytes& bitmap = bitmap_case(0).bitmap;
        if (!input.connect() || !input.send(Bytes(bitmap.begin(), bitmap.begin() + FILE_HEADER))) {
            return false;
        }
        for (int tries = 0; tries < 500 && !fs::exists(output); ++tries) {
            Sleep(20);
        }
        Sleep(300);
        return fs::exists(output);
    }

    // With the rest of its bitmap it converts; without it, it fails at
    // stage 5, its info header missing.
    ToolRun finish(bool converts = true)
    {
        const Bytes& bitmap = bitmap_case(0).bitmap;
        if (converts) {
            input.send(Bytes(bitmap.begin() + FILE_HEADER, bitmap.end()));
        }
        input.end();
        return finish_program(std::move(tool));
    }
};

// A run of the tool on a bitmap that fails after it has opened its output,
// started held so that the test knows its process id before it goes on.
struct HeldRun {
    PROCESS_INFORMATION process{};

    HANDLE report = INVALID_HANDLE_VALUE;

    // The report goes into the file `report_path`.
    HeldRun(const std::string& input, const std::string& output, const fs::path& current, const fs::path& report_path)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        report =
            CreateFileW(report_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
        std::string command_line = "zubrik \"" + input + "\" \"" + output + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = report;
        startup.hStdError = report;
        const std::string folder = current.string();
        if (report == INVALID_HANDLE_VALUE ||
            !CreateProcessA(tool_program().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process)) {
            process = PROCESS_INFORMATION{};
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun()
    {
        if (process.hProcess != nullptr) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        if (report != INVALID_HANDLE_VALUE) {
            CloseHandle(report);
        }
    }

    bool started() const { return process.hProcess != nullptr; }

    void finish()
    {
        ResumeThread(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
};

// What the failing run names its file moved aside, for its process id.
std::wstring aside_name(const std::wstring& name, DWORD process, int taken)
{
    return name + L"." + std::to_wstring(process) + (taken == 0 ? L"" : L"-" + std::to_wstring(taken)) + L".removed";
}

// Names a failing run tries for its file moved aside.
constexpr int ASIDE_NAMES = 4;

// True where the system takes a file's name away at once though other
// handles keep it open (Windows 10 on NTFS): a failing run's file then never
// moves aside. Wine does not.
bool removes_names_at_once(const fs::path& folder)
{
    const fs::path scratch = folder / "scratch";
    const HANDLE file = CreateFileW(scratch.c_str(), DELETE, 0, nullptr, CREATE_NEW, 0, nullptr);
    FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    const bool at_once = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &disposition,
                                                    sizeof disposition) != 0;
    CloseHandle(file);
    std::error_code ignored;
    fs::remove(scratch, ignored);
    return at_once;
}

// A name of 250 bytes where the system keeps names in UTF-8, as Wine's host
// does, made of one character of the code page that takes two or three
// bytes there: the name with a suffix is too long for such a file system.
std::wstring name_of_250_bytes()
{
    for (const auto& [character, bytes] : {std::pair{L'\u00E9', 2}, std::pair{L'\u30A2', 3}}) {
        if (!ansi_of(std::wstring(1, character)).empty()) {
            const int count = 250 / bytes;
            return std::wstring(static_cast<std::size_t>(count), character) +
                   std::wstring(static_cast<std::size_t>(250 - count * bytes), L'a');
        }
    }
    return {};
}

struct AsideCase {
    const char* name;
    std::wstring output;    // the output's name
    bool current_elsewhere; // the runs' current folder is another than the output's
    int taken;              // how many of the failing run's names for its file moved aside are taken before
    bool moved_aside;       // false: no name left, the file is emptied instead
    bool name_checked;      // the file moved aside has the name aside_name gives for it
};

// A failing run while another run waits to write into the same file: the
// failing run moves the file aside in its own folder, under a name of its
// own that it never takes from another file, and marks it for deletion only
// there; when it cannot, the file stays at its name, emptied and unmarked.
// Either way the waiting run's grid stays and nothing else is left.
void expect_a_failing_run_beside_a_waiting_one(const AsideCase& c)
{
    const std::string output = ansi_of(c.output);
    if (output.empty()) {
        GTEST_SKIP() << "the name does not fit the ANSI code page " << GetACP();
    }
    const TempDir inputs;
    const TempDir outputs;
    const TempDir elsewhere;
    const fs::path& current = c.current_elsewhere ? elsewhere.path() : outputs.path();
    const fs::path output_path = outputs.path() / c.output;
    const std::string output_argument = outputs.path().string() + "\\" + output;
    const BitmapCase& failing = bitmap_case(6);
    write_bytes(inputs / "failing.bmp", failing.bitmap);

    const bool at_once = removes_names_at_once(outputs.path());
    // Lowered as the tool lowers it, never the second byte of a character.
    std::string lowered = output_argument;
    lower_ascii({lowered.data(), lowered.size()}, platform_path_rules());
    const std::string shown = console_text("output_file:\n    " + lowered + "\n");

    WaitingRun waiting(inputs.path(), output_argument, current);
    ASSERT_TRUE(waiting.until_open(output_path));
    HeldRun run((inputs / "failing.bmp").string(), output_argument, current, inputs / "report.txt");
    ASSERT_TRUE(run.started());
    const Bytes mark{'t', 'a', 'k', 'e', 'n'};
    Files taken;
    for (int n = 0; n < c.taken; ++n) {
        taken[aside_name(c.output, run.process.dwProcessId, n)] = mark;
        write_bytes(outputs.path() / aside_name(c.output, run.process.dwProcessId, n), mark);
    }
    run.finish();
    const Bytes report = bytes_at(inputs / "report.txt");
    EXPECT_EQ(std::string(report.begin(), report.end()), failure_report(failing.stage));

    Files left = files_in(outputs.path());
    for (const auto& [name, bytes] : taken) {
        EXPECT_EQ(left[name], bytes) << "a taken name keeps its file";
        left.erase(name);
    }
    if (at_once) {
        EXPECT_EQ(left, Files{}) << "the file removed at once";
    } else if (c.moved_aside) {
        EXPECT_FALSE(fs::exists(output_path)) << "the name is free at once";
        ASSERT_EQ(left.size(), 1u) << "the file moved aside";
        const std::wstring aside = left.begin()->first;
        EXPECT_TRUE(aside.ends_with(L".removed"));
        if (c.name_checked) {
            EXPECT_EQ(aside, aside_name(c.output, run.process.dwProcessId, c.taken));
        }
    } else {
        EXPECT_EQ(left, (Files{{c.output, {}}})) << "emptied at its name";
        EXPECT_FALSE(marked_for_deletion(output_path)) << "never marked for deletion at its name";
    }
    EXPECT_EQ(files_in(elsewhere.path()), Files{}) << "nothing moves into the current folder";

    EXPECT_EQ(waiting.finish().output, shown);
    taken[c.output] = converted_grid();
    EXPECT_EQ(files_in(outputs.path()), taken) << "the waiting run's grid stays";
    EXPECT_EQ(files_in(elsewhere.path()), Files{});
}

TEST(MovedAside, AFailingRunsFileMovesAsideInItsOwnFolderOrIsEmptied)
{
    const std::vector<AsideCase> cases{
        {"a free name", L"out.pzk", true, 0, true, true},
        {"the first name taken", L"out.pzk", false, 1, true, true},
        {"every name taken", L"out.pzk", false, ASIDE_NAMES, false, false},
        {"a name of 250 bytes", name_of_250_bytes(), true, 0, true, false},
    };
    for (const AsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_a_failing_run_beside_a_waiting_one(c);
    }
}

// 表 (0x95 0x5C) and ソ (0x83 0x5C) end in a backslash's byte: the name moved
// aside is the whole name, in the output's folder.
TEST(MovedAside, UnderCodePage932ANameWhoseSecondByteIsABackslashStaysWhole)
{
    if (GetACP() != 932) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
    }
    for (const std::wstring& name : {std::wstring(L"\u30BD\u8868x.pzk"), std::wstring(L"\u8868.pzk")}) {
        SCOPED_TRACE(ansi_of(name));
        expect_a_failing_run_beside_a_waiting_one({"", name, true, 0, true, true});
    }
}

// 表\. names a folder 表, though the second byte of 表 is a backslash's: the
// run fails at stage 4 and makes nothing, as for a final separator.
TEST(FinalDot, UnderCodePage932KeepsItsFolderMeaningAfterADoubleByteName)
{
    if (GetACP() != 932) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
    }
    const TempDir temp;
    write_bytes(temp / "in.bmp", bitmap_case(0).bitmap);
    const std::string table = ansi_of(L"\u8868");
    for (const std::string& path : {table + "\\.", table + "/.", ansi_of(L"\u30BD\u8868") + "\\..\\" + table + "\\."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run_tool({"zubrik", "in.bmp", path}, temp.path()).output, failure_report(4));
        EXPECT_EQ(files_in(temp.path()), (Files{{L"in.bmp", bitmap_case(0).bitmap}})) << "nothing made";
    }
}

// Another program holds the output without letting it be deleted when the
// runs open it, so that their own handles cannot remove it: a failing run
// removes the file through a handle of its own opened under its name, moved
// aside as ever, once the holder has let go; while it still holds it, the
// failing run empties the file. The waiting run's grid stays either way.
TEST(MovedAside, AFileHeldWithoutSharingItsDeletionIsRemovedByNameOrEmptied)
{
    for (const bool let_go_first : {true, false}) {
        SCOPED_TRACE(let_go_first ? "let go before the failure" : "held at the failure");
        const TempDir inputs;
        const TempDir outputs;
        const fs::path output = outputs / "out.pzk";
        const HANDLE holder = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(holder, "held", 4, &written, nullptr);
        WaitingRun waiting(inputs.path(), output.string(), outputs.path());
        ASSERT_TRUE(waiting.until_open(output));
        WaitingRun failing(inputs.path(), output.string(), outputs.path());
        ASSERT_TRUE(failing.until_open(output));
        if (let_go_first) {
            CloseHandle(holder);
        }
        EXPECT_EQ(failing.finish(false).output, failure_report(5));
        if (let_go_first) {
            EXPECT_FALSE(fs::exists(output)) << "the name is free at once";
        } else {
            EXPECT_EQ(files_in(outputs.path()), (Files{{L"out.pzk", {}}})) << "emptied at its name";
            EXPECT_FALSE(marked_for_deletion(output));
            CloseHandle(holder);
        }
        EXPECT_EQ(waiting.finish().output, result_line(output));
        EXPECT_EQ(files_in(outputs.path()), (Files{{L"out.pzk", converted_grid()}}));
    }
}

// A file that the system will not delete, read-only since the runs opened it:
// a failing run that moved it aside to delete it moves it back under its
// name and empties it there, alone or beside a run that waits to write into
// it, whose grid then stays.
TEST(MovedAside, AFileThatWillNotBeDeletedGoesBackUnderItsNameEmptied)
{
    for (const bool beside_a_waiting_run : {false, true}) {
        SCOPED_TRACE(beside_a_waiting_run ? "beside a waiting run" : "alone");
        const TempDir inputs;
        const TempDir outputs;
        const fs::path output = outputs / "out.pzk";
        std::optional<WaitingRun> waiting;
        if (beside_a_waiting_run) {
            waiting.emplace(inputs.path(), output.string(), outputs.path());
            ASSERT_TRUE(waiting->until_open(output));
        }
        WaitingRun failing(inputs.path(), output.string(), outputs.path());
        ASSERT_TRUE(failing.until_open(output));
        ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(failing.finish(false).output, failure_report(5));
        EXPECT_EQ(files_in(outputs.path()), (Files{{L"out.pzk", {}}})) << "emptied at its name";
        if (waiting) {
            EXPECT_EQ(waiting->finish().output, result_line(output));
            EXPECT_EQ(files_in(outputs.path()), (Files{{L"out.pzk", converted_grid()}}));
        }
        SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A file that another program has mapped into its memory can be neither
// emptied nor deleted: a run into it fails, a bitmap that converts or is cut
// short at stage 9, any other at its own stage, and leaves the file whole
// under its name, or removes it where the system takes its name away at once.
TEST(MappedFile, ARunIntoItFailsAndLeavesItWholeUnderItsName)
{
    const Bytes mapped{'m', 'a', 'p', 'p', 'e', 'd'};
    for (const int stage : {0, 9, 6}) {
        const BitmapCase& bitmap = bitmap_case(stage);
        SCOPED_TRACE(bitmap.name);
        const TempDir inputs;
        const TempDir outputs;
        const fs::path output = outputs / "m.pzk";
        const bool at_once = removes_names_at_once(outputs.path());
        write_bytes(inputs / "in.bmp", bitmap.bitmap);
        write_bytes(output, mapped);
        const HANDLE file =
            CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void* const view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        EXPECT_NE(view, nullptr);
        EXPECT_EQ(run_tool({"zubrik", (inputs / "in.bmp").string(), output.string()}, outputs.path()).output,
                  failure_report(stage == 0 ? 9 : stage));
        const Files left = files_in(outputs.path());
        if (view != nullptr) {
            UnmapViewOfFile(view);
        }
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        CloseHandle(file);
        if (at_once && left.empty()) {
            continue;
        }
        EXPECT_EQ(left, (Files{{L"m.pzk", mapped}})) << "whole under its name";
    }
}

// A lock another handle holds on the output: the byte the runs take turns by
// (2^62), or the whole file, exclusive or shared.
struct LockHolder {
    const char* name;
    DWORD offset_high;
    DWORD length_low;
    DWORD length_high;
    DWORD flags;
};

// Milliseconds since `start`.
ULONGLONG since(ULONGLONG start)
{
    return GetTickCount64() - start;
}

// The system cannot say who holds a lock on the output, and a run's last step
// takes milliseconds: whoever holds one longer is waited for 2 s at most, by
// both tools, which then go on without their turn. A holder that lets go
// within that time is waited for.
TEST(LockHolders, AreWaitedForTwoSecondsAtMost)
{
    const std::vector<LockHolder> holders{
        {"the runs' byte", 0x40000000, 1, 0, LOCKFILE_EXCLUSIVE_LOCK},
        {"the whole file, exclusive", 0, MAXDWORD, MAXDWORD, LOCKFILE_EXCLUSIVE_LOCK},
        {"the whole file, shared", 0, MAXDWORD, MAXDWORD, 0},
    };
    // How long a holder keeps its lock at most, and how long one that lets
    // go first keeps it.
    constexpr ULONGLONG LONG_HOLD = 20000;
    constexpr ULONGLONG SHORT_HOLD = 1000;
    constexpr ULONGLONG RUN_WAIT = 2000;
    // Time for Wine to start and end the tool, however busy the machine.
    constexpr ULONGLONG SLACK = 6000;
    for (const bool pzkview : {false, true}) {
        for (const LockHolder& holder : holders) {
            for (const ULONGLONG hold : {LONG_HOLD, SHORT_HOLD}) {
                SCOPED_TRACE(std::string(pzkview ? "pzkview, " : "zubrik, ") + holder.name +
                             (hold == LONG_HOLD ? ", held on" : ", let go first"));
                const TempDir temp;
                write_bytes(temp / "in.bmp", bitmap_case(0).bitmap);
                write_bytes(temp / "in.pzk", converted_grid());
                const fs::path output = temp / (pzkview ? "out.bmp" : "out.pzk");
                const HANDLE file = CreateFileW(output.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                CREATE_ALWAYS, 0, nullptr);
                ASSERT_NE(file, INVALID_HANDLE_VALUE);
                OVERLAPPED place{};
                place.OffsetHigh = holder.offset_high;
                ASSERT_TRUE(LockFileEx(file, holder.flags, 0, holder.length_low, holder.length_high, &place));
                // Windows keeps every other writer out of bytes under a lock;
                // Wine lets them write.
                const HANDLE writer = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr);
                DWORD written = 0;
                const bool writes_pass = WriteFile(writer, "x", 1, &written, nullptr) != 0;
                CloseHandle(writer);

                const ULONGLONG start = GetTickCount64();
                std::atomic<bool> ended = false;
                ToolRun run{-1, {}, {}};
                std::thread tool([&] {
                    run = pzkview ? run_program(PZKVIEW_EXE, {"pzkview", "in.pzk", "out.bmp"}, temp.path())
                                  : run_tool({"zubrik", "in.bmp", "out.pzk"}, temp.path());
                    ended = true;
                });
                while (!ended && since(start) < hold) {
                    Sleep(20);
                }
                const ULONGLONG took = since(start);
                UnlockFileEx(file, 0, holder.length_low, holder.length_high, &place);
                CloseHandle(file);
                tool.join();

                const ULONGLONG waited = hold == LONG_HOLD ? RUN_WAIT : SHORT_HOLD;
                EXPECT_GE(took, waited) << "the run did not wait for the holder";
                EXPECT_LT(took, waited + SLACK) << "the run waited on for the holder";
                if (holder.length_high != 0 && !writes_pass) {
                    // Its last step cannot write under the holder's lock.
                    if (pzkview) {
                        EXPECT_EQ(run.exit_status, 1);
                    } else {
                        EXPECT_EQ(run.output, failure_report(9));
                    }
                } else if (pzkview) {
                    EXPECT_EQ(run.exit_status, 0) << run.errors;
                    EXPECT_EQ(read_bytes(output).size(), 196662u);
                } else {
                    EXPECT_EQ(run.output, result_line(output));
                    EXPECT_EQ(read_bytes(output), converted_grid());
                }
            }
        }
    }
}

// Standard output as cmd.exe leaves it for `> FILE`: every spelling of that
// file names it, told by the file it opens; no other file, no folder, and no
// pipe or device, which are never opened to be looked at.
TEST(StandardOutputSpelling, IsTheRedirectedFileUnderEveryOneOfItsNames)
{
    const TempDir temp;
    const CurrentDirectory in(temp.path());
    fs::create_directory(temp / "sub");
    write_bytes(temp / "other.pzk", {});
    const std::string full = (temp / "Res.pzk").string();
    // The file by its volume's own name, \\?\Volume{...}\, where the system
    // opens such a path (Wine opens none).
    wchar_t mount_point[MAX_PATH];
    wchar_t volume[MAX_PATH];
    const fs::path wide_full = temp / "Res.pzk";
    std::wstring by_volume;
    if (GetVolumePathNameW(wide_full.c_str(), mount_point, MAX_PATH) &&
        GetVolumeNameForVolumeMountPointW(mount_point, volume, MAX_PATH)) {
        by_volume = volume + wide_full.wstring().substr(std::wstring(mount_point).size());
    }
    const std::string pipe = "\\\\.\\pipe\\zubrik-name-" + std::to_string(GetCurrentProcessId());
    const std::string pipe_tail = pipe.substr(std::string("\\\\.\\").size());
    std::vector<std::pair<std::string, bool>> names{
        {full, true},
        {"Res.pzk", true},
        {"rES.pzk", true},
        {".\\sub\\..\\Res.pzk", true},
        {"sub/../Res.pzk", true},
        {"\\\\?\\" + full, true},
        {"\\\\.\\" + full, true},
        {"other.pzk", false},
        {"missing.pzk", false},
        {".", false},
        {"Res.pzk\\.", false},
        {"NUL", false},
        {pipe, false},
        {"\\\\?\\" + pipe_tail, false},
        {"\\\\.\\PIPE\\" + pipe_tail.substr(5), false},
        {"\\\\localhost\\pipe\\" + pipe_tail.substr(5), false},
    };
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const HANDLE file = CreateFileA(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE through_volume =
        by_volume.empty()
            ? INVALID_HANDLE_VALUE
            : CreateFileW(by_volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (through_volume != INVALID_HANDLE_VALUE) {
        CloseHandle(through_volume);
        names.emplace_back(ansi_of(by_volume), true);
    }
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    std::vector<bool> named;
    for (const auto& [name, expected] : names) {
        named.push_back(names_standard_output(name.c_str()));
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(named[i], names[i].second) << names[i].first;
    }
    // Its only instance is still free: nothing connected to the pipe.
    const HANDLE client = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << "the pipe was opened, error " << GetLastError();
    if (client != INVALID_HANDLE_VALUE) {
        CloseHandle(client);
    }
    CloseHandle(server);
}

// pzkview told "-" with standard output a pipe whose other end has gone, as
// Windows leaves a client of a named pipe whose server disconnected: the write
// fails with the broken pipe's own words.
TEST(BrokenPipe, PzkViewSaysThePipeIsBroken)
{
    const TempDir temp;
    const BitmapCase& good = bitmap_case(0);
    write_bytes(temp / "in.bmp", good.bitmap);
    ASSERT_EQ(run_tool({"zubrik", "in.bmp", "in.pzk"}, temp.path()).output, result_line(temp / "in.pzk"));
    const std::string pipe = "\\\\.\\pipe\\zubrik-broken-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE client = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DisconnectNamedPipe(server);
    const HANDLE errors = CreateFileW((temp / "errors.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                      CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(errors, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = client;
    startup.hStdError = errors;
    std::string command_line = "pzkview in.pzk -";
    const std::string folder = temp.path().string();
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(PZKVIEW_EXE, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               folder.c_str(), &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(errors);
    CloseHandle(client);
    CloseHandle(server);
    EXPECT_EQ(status, 1u);
    const Bytes said = bytes_at(temp / "errors.txt");
    EXPECT_EQ(std::string(said.begin(), said.end()), console_text("pzkview: cannot write '-': Broken pipe\n"));
}

} // namespace
