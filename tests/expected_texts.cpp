#include "tests/expected_texts.h"

#include <cstddef>

#include "tests/tool_runner.h"

// Only this file of the tests is compiled with the console's execution
// character set, so on Windows these literals are code page 932 bytes, as
// the tool writes them, and no other test source has to be spelt in it.
namespace {

const std::string MESSAGE[] = {
    "pzk ファイルのパスを取得できませんでした。",
    "input_file が open できませんでした。",
    "input_file から BITMAPFILEHEADER を read できませんでした。",
    "input_file は Windows Bitmap File ではありません。",
    "output_file を 作成できませんでした。",
    "input_file から BITMAPINFOHEADER を read できませんでした。",
    "BI_RGB, BI_BITFIELDS, 以外の形式の BMP には対応していません。",
    "input_file からパレットを read できませんでした。",
    "作業用バッファを確保できませんでした。",
    "output_file に write できませんでした。",
};

} // namespace

std::string failure_report(int stage)
{
    return console_text("error:\n    " + MESSAGE[static_cast<std::size_t>(stage)] + "\n");
}

std::string banner(const std::string& name)
{
    const std::string rule(48, '=');
    return console_text("\n" + rule + "\nzubrik v" ZUBRIK_VERSION "\n" + rule + "\nusage: " + name +
                        " <input_file> [output_file]\n\n");
}
