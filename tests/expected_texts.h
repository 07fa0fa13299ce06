#pragma once

// The tool's texts as a user reads them, typed out here independently of the
// tool's own table. A file that includes this is compiled with the console's
// execution character set, so on Windows these are code page 932 bytes too.

#include <string>

#include "tests/tool_runner.h"

inline const std::string MESSAGE[] = {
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

inline std::string failure_report(int stage)
{
    return console_text("error:\n    " + MESSAGE[stage] + "\n");
}

inline std::string banner(const std::string& name)
{
    const std::string rule(48, '=');
    return console_text("\n" + rule + "\nzubrik v" ZUBRIK_VERSION "\n" + rule + "\nusage: " + name +
                        " <input_file> [output_file]\n\n");
}
