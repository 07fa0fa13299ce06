#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/paths.h"
#include "platform/paths.h"
#include "tests/current_directory.h"
#include "tests/tool_runner.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <unistd.h>
#endif

namespace {

// The functions under test, with their results as strings to compare.
std::optional<std::string> full_path(const char* path)
{
    // The text is copied out of full, which ends with this function. No result stays apart from an
    // empty one.
    const std::optional<PathText> full = resolve_full_path(path);
    return full ? std::optional<std::string>(full->view()) : std::nullopt;
}

std::string shown_name(const std::string& full, const PathRules& rules)
{
    const BannerName name = banner_name(full, rules);
    // Built from the length, so a byte too many or too few shows in the comparison.
    return std::string(name.text, name.length);
}

void lowered(std::string& text, const PathRules& rules)
{
    // Works in place on the string's own characters and can't change their number.
    lower_ascii({text.data(), text.size()}, rules);
}

bool windows_separator(char c)
{
    return c == '\\' || c == '/';
}

// Lead bytes of code page 932 (Shift_JIS).
bool cp932_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Both separators count, but only where a character starts: a byte after a lead byte belongs to
// that character, even if it is 0x5C.
const PathRules CP932{windows_separator, cp932_lead_byte, true};

bool slash(char c)
{
    return c == '/';
}

bool no_lead_byte(unsigned char)
{
    return false;
}

// As on Linux: only '/' separates, no double-byte characters.
const PathRules SLASH_ONLY{slash, no_lead_byte, false};

// 表 is 0x95 0x5C: its second byte is a backslash. ソ is 0x83 0x5C, and
// Ａ (full-width A) is 0x82 0x60; 0x83 0x41 is ア, whose second byte is 'A'.
const std::string HYOU = "\x95\x5C";
const std::string A_KATAKANA = "\x83\x41";

TEST(DoubleByteText, SecondBytesAreNeverSeparators)
{
    // The backslash after "Work" is at 7. The character behind it takes 8 and 9, and the 0x5C at 9
    // must not count. In the next line a real separator follows at 10.
    EXPECT_EQ(last_separator("C:\\Work\\" + HYOU, CP932), 7u);
    EXPECT_EQ(last_separator("C:\\Work\\" + HYOU + "\\zubrik.exe", CP932), 10u);
    EXPECT_EQ(last_separator("C:/Work/a\\b", CP932), 9u);
    EXPECT_EQ(last_separator("C:\\Work/b", CP932), 7u);
    EXPECT_EQ(last_separator("zubrik", CP932), std::string::npos);
}

TEST(DoubleByteText, LoweringStepsOverDoubleByteCharacters)
{
    // The 0x41 after 0x83 must stay as it is. Lowered to 0x61 it would turn the character into
    // another one, while the plain "BC" right after it is lowered.
    std::string path = "C:\\TOOLS\\" + A_KATAKANA + "BC\\" + HYOU + "X.PZK";
    lowered(path, CP932);
    EXPECT_EQ(path, "c:\\tools\\" + A_KATAKANA + "bc\\" + HYOU + "x.pzk");

    std::string high = "\xC4\xD6Z"; // single-byte katakana are not lead bytes
    lowered(high, CP932);
    EXPECT_EQ(high, "\xC4\xD6z");
}

TEST(BannerName, IsTheLoweredLastComponentBeforeItsLastDot)
{
    // With ".exe" the last dot is the first character, so nothing is left to show. The last row
    // has 256 bytes, and a cut at 255 would fall between 0x95 and 0x5C, so 254 remain.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"C:\\Tools\\ZUBRIK.EXE", "zubrik"},
        {"C:\\Tools\\My.Tool.exe", "my.tool"},
        {"C:\\Tools\\.exe", ""},
        {"C:\\Tools/Zub", "zub"},
        {"C:\\" + HYOU + "\\" + A_KATAKANA + "Z.EXE", A_KATAKANA + "z"},
        {"C:\\x\\" + std::string(300, 'N'), std::string(255, 'n')},
        // A double-byte character across the 255-byte limit is left out whole.
        {"C:\\x\\" + std::string(254, 'n') + HYOU, std::string(254, 'n')},
    };
    for (const auto& [full_path, shown] : cases) {
        SCOPED_TRACE(full_path.substr(0, 30));
        EXPECT_EQ(shown_name(full_path, CP932), shown);
    }
}

TEST(LowerAscii, LowersAToZAndNothingElse)
{
    for (const PathRules* rules : {&SLASH_ONLY, &CP932}) {
        // '@' and '[' are the neighbours of 'A' and 'Z', '`' and '{' those of 'a' and 'z', so a
        // range that is off by one shows. 0xC1 is 'A' with the high bit set and is no lead byte in
        // either set of rules.
        std::string text = "@AMZ[`amz{09\xC1";
        lowered(text, *rules);
        EXPECT_EQ(text, "@amz[`amz{09\xC1");
    }
}

TEST(BannerName, KeepsTheFirstTwoHundredAndFiftyFiveBytes)
{
    // The extension is dropped before the length is limited. In the last row the 7 bytes of
    // "my.tool" leave room for 248 more, and its first dot stays because a later one exists.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string(254, 'N'), std::string(254, 'n')},
        {std::string(255, 'N'), std::string(255, 'n')},
        {std::string(256, 'N'), std::string(255, 'n')},
        {std::string(255, 'N') + ".exe", std::string(255, 'n')},
        {std::string(256, 'N') + ".exe", std::string(255, 'n')},
        // The last dot counts wherever it is.
        {"My.Tool" + std::string(300, 'N') + ".exe", "my.tool" + std::string(248, 'n')},
    };
    for (const PathRules* rules : {&SLASH_ONLY, &CP932}) {
        for (const auto& [name, shown] : cases) {
            SCOPED_TRACE(testing::Message() << name.size() << " bytes, " << (rules == &CP932 ? "CP932" : "slash only"));
            EXPECT_EQ(shown_name("/opt/" + name, *rules), shown);
        }
    }
}

TEST(BannerName, KeepsDoubleByteCharactersWholeAtTheLimit)
{
    // 253 and 2 bytes make exactly 255, so the character fits. After 255 bytes there is no room
    // for either half of it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string(253, 'n') + HYOU, std::string(253, 'n') + HYOU},
        {std::string(255, 'n') + HYOU, std::string(255, 'n')},
        // A lead byte with nothing after it is a character of its own.
        {std::string(254, 'n') + "\x95", std::string(254, 'n') + "\x95"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(shown_name("C:\\x\\" + name, CP932), shown);
    }
}

#ifndef _WIN32
std::optional<std::string> default_output(const char* invocation_name)
{
    const std::optional<PathText> output = make_default_output_path(invocation_name);
    return output ? std::optional<std::string>(output->view()) : std::nullopt;
}

TEST(DefaultOutputPath, IsPzkTmpInTheFolderOfTheInvocationName)
{
    struct Case {
        std::string current, invocation, output;
    };
    // Read before any case changes the current directory.
    const std::string here = std::filesystem::current_path().string();
    // Away from Windows a backslash is an ordinary character, so "Tools\\ZUB" is a single file
    // name and its folder is the current one. At the root, ".." stays at the root and no second
    // slash is added.
    const std::vector<Case> cases{
        {here, "zubrik", here + "/pzk.tmp"},
        {here, "./zubrik", here + "/pzk.tmp"},
        {here, "/opt/bin/zubrik", "/opt/bin/pzk.tmp"},
        {here, "/zubrik", "/pzk.tmp"},
        {here, "Tools\\ZUB", here + "/pzk.tmp"},
        {here, "..\\bin\\zubrik", here + "/pzk.tmp"},
        {"/", "zubrik", "/pzk.tmp"},
        {"/", "./zubrik", "/pzk.tmp"},
        {"/", "../zubrik", "/pzk.tmp"},
        {"/", "bin/zubrik", "/bin/pzk.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " " + c.invocation);
        // Must be alive during the call below, as relative names are resolved against the
        // directory it sets.
        const CurrentDirectory in(c.current);
        EXPECT_EQ(default_output(c.invocation.c_str()), c.output);
    }
}

// The invocation name's own full path fits the limit; pzk.tmp in its folder
// may go past it, up to a few bytes, and the system then refuses to create
// it (stage 4), as a typed path is not refused for its length alone.
TEST(DefaultOutputPath, MayBeAFewBytesLongerThanAFullPath)
{
    const std::string folder = "/" + std::string(4086, 'd') + "/";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {folder + "zubrik", folder + "pzk.tmp"},
        {folder + "d/zub", folder + "d/pzk.tmp"},
        {folder + "d/z", folder + "d/pzk.tmp"},
        {folder + "d/", folder + "d/pzk.tmp"},
    };
    for (const auto& [invocation, output] : cases) {
        SCOPED_TRACE(invocation.size());
        ASSERT_TRUE(full_path(invocation.c_str()));
        EXPECT_EQ(default_output(invocation.c_str()), output);
    }
}

TEST(FullPath, IsMadeOnTheTextAgainstTheCurrentDirectory)
{
    const std::string cwd = std::filesystem::current_path().string();
    // An empty path gives the directory without a final slash, while "." gives it with one. ".."
    // at the root is dropped, and repeated slashes become one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", cwd},
        {"a.pzk", cwd + "/a.pzk"},
        {"x/../y/./z.pzk", cwd + "/y/z.pzk"},
        {"/tmp//a///b", "/tmp/a/b"},
        {"/../../etc", "/etc"},
        {"/", "/"},
        // A final separator, "." or ".." says a folder is meant: it stays.
        {"/missing/dir/", "/missing/dir/"},
        {".", cwd + "/"},
        {"/a/b/..", "/a/"},
        {"/a/b/.", "/a/b/"},
        {"afile/.", cwd + "/afile/"},
        {"/a/..", "/"},
    };
    for (const auto& [path, full] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(full_path(path.c_str()), full);
    }
}

TEST(FullPath, LongerThanThePlatformLimitHasNone)
{
    EXPECT_EQ(full_path(std::string("/").append(4094, 'a').c_str())->size(), 4095u);
    EXPECT_FALSE(full_path(std::string("/").append(4095, 'a').c_str()));
    // What counts is the length of the result.
    EXPECT_TRUE(full_path(std::string("/").append(5000, 'a').append("/..").c_str()));
}

// Runs `job` in a child process whose root is `root` and whose current
// folder is `current` under it.
IsolatedRun in_own_root(const std::filesystem::path& root, const std::string& current, std::string (*job)())
{
    return in_child_process([&] {
        // Root may change its root; another user in a user namespace of its own.
        const bool may = geteuid() == 0 || unshare(CLONE_NEWUSER) == 0;
        if (!may || chroot(root.c_str()) != 0 || chdir(current.c_str()) != 0) {
            return IsolatedRun{NOT_SET_UP, std::string("cannot change the root: ") + std::strerror(errno)};
        }
        return IsolatedRun{0, job()};
    });
}

// `count` components of one letter, with a slash before each.
std::string one_letter_names(char letter, int count)
{
    std::string path;
    for (int n = 0; n < count; ++n) {
        path += '/';
        path += letter;
    }
    return path;
}

constexpr int DEPTH = 1000;

// The full paths of paths of one-letter names, from a current folder of
// DEPTH of them: what the job in in_own_root reports.
std::string resolve_one_letter_names()
{
    const std::string typed = one_letter_names('b', DEPTH);
    std::string report;
    for (const std::string& path : {typed.substr(1), typed, typed.substr(1) + "/", "./" + typed.substr(1) + "/."}) {
        const std::optional<std::string> full = full_path(path.c_str());
        report += (full ? *full : "none") + "\n";
    }
    return report;
}

// A path holds no more components than one-letter names give it, each with
// its slash; from a current folder of such names as well, the most a path of
// its length can come to. Each has its room: the asan workflow ends a run
// that writes past it. The current folder is made such under a root of its
// own.
TEST(FullPath, OneLetterNamesFromACurrentFolderOfOneLetterNamesResolve)
{
    const TempDir root;
    const std::string current = one_letter_names('a', DEPTH);
    std::filesystem::create_directories(root.path().string() + current);
    const IsolatedRun run = in_own_root(root.path(), current, resolve_one_letter_names);
    if (run.exit_status == NOT_SET_UP) {
        GTEST_SKIP() << run.report;
    }
    ASSERT_EQ(run.exit_status, 0) << run.report;
    const std::string below = current + one_letter_names('b', DEPTH);
    EXPECT_EQ(run.report, below + "\n" + one_letter_names('b', DEPTH) + "\n" + below + "/\n" + below + "/\n");
}
#else
TEST(FullPath, HasRoomForTwoHundredAndFiftyNineBytes)
{
    EXPECT_EQ(full_path(("C:\\" + std::string(256, 'a')).c_str())->size(), 259u);
    EXPECT_FALSE(full_path(("C:\\" + std::string(257, 'a')).c_str()));
    EXPECT_EQ(full_path("C:\\Work\\..\\Tools\\.\\zubrik.exe"), "C:\\Tools\\zubrik.exe");
}
#endif

} // namespace
