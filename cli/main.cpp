#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/failure_report.h"
#include "cli/help_version.h"
#include "cli/paths.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "convert/file_job.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/stops.h"

namespace {

// The word that names standard input as input_file and standard output as
// output_file.
constexpr std::string_view STANDARD_STREAM = "-";

} // namespace

int main(int argc, char** argv)
{
    // A closed pipe or the file size limit must not end the tool before its
    // report: the write fails instead, and the tool says so. A stop removes
    // what the run created.
    set_up_signals();
    // A program started with no words, or with an empty first word (what Linux
    // makes of none), still has a name to show.
    const char* invocation_name = argc > 0 && argv[0][0] != '\0' ? argv[0] : "zubrik";
    if (answer_help_or_version(argc, argv, invocation_name)) {
        return 0;
    }
    // A lone "-" names a standard stream, input or output; ./- is a file.
    StandardStreams standard;
    standard.input = (argc == 2 || argc == 3) && std::string_view(argv[1]) == STANDARD_STREAM;
    std::optional<PathText> output_path;
    if (argc == 2) {
        output_path = make_default_output_path(invocation_name);
    } else if (argc == 3 && std::string_view(argv[2]) == STANDARD_STREAM) {
        output_path = path_text(STANDARD_STREAM);
        standard.output = true;
    } else if (argc == 3) {
        output_path = resolve_full_path(argv[2]);
    } else {
        print_usage(invocation_name);
        return 0;
    }

    // A path that names standard output, by any name or link, is written
    // where standard output stands, as "-" is; the report then goes to
    // standard error, out of the pzk file's way. Decided before anything can
    // fail.
    standard.output = standard.output || (output_path && names_standard_output(output_path->c_str()));
    std::FILE* const report = standard.output ? stderr : stdout;
    if (!output_path || !convert_bmp(argv[1], output_path->c_str(), standard)) {
        print_error(report);
        return 0;
    }
    const PathRules rules = platform_path_rules();
    if (rules.lower_result_line) {
        lower_ascii({output_path->text, output_path->length}, rules);
    }
    print_report(report, "output_file", output_path->c_str(), TextKind::path);
    return 0;
}
