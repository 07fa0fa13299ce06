#include <optional>

#include "platform/stops.h"
#include "pzkview/command_line.h"
#include "pzkview/console.h"
#include "pzkview/enlarged_bitmap.h"
#include "pzkview/output_file.h"
#include "pzkview/pzk_input.h"
#include "pzkview/terminal_picture.h"

namespace {

constexpr int EXIT_SUCCEEDED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int status_of(bool succeeded)
{
    return succeeded ? EXIT_SUCCEEDED : EXIT_FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    // A pipe without a reader or the file size limit fails a write, which is
    // reported, instead of ending pzkview; a stop removes what it created.
    set_up_signals();
    const std::optional<CommandLine> line = parse_command_line(argc, argv);
    if (!line) {
        return EXIT_USAGE;
    }
    if (line->action == Action::help) {
        return status_of(write_help());
    }
    if (line->action == Action::version) {
        return status_of(write_standard_output({"pzkview " ZUBRIK_VERSION "\n"}));
    }

    // The whole input is read, and closed, before any output is opened.
    const std::optional<PzkInput> input = read_pzk(line->input);
    if (!input) {
        return EXIT_FAILED;
    }
    if (line->output == nullptr) {
        const TerminalColours colours = line->colours ? *line->colours : standard_output_colours();
        return status_of(show_on_terminal(terminal_picture(input->grid, colours)));
    }
    const std::optional<EnlargedBitmap> bitmap = enlarged_bitmap(input->grid, line->scale);
    if (!bitmap) {
        return EXIT_FAILED;
    }
    return status_of(write_output_file(line->output, file_of(*bitmap), line->input, input->identity));
}
