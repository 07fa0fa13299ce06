#include "cli/stage_messages.h"

#include "convert/stage.h"

// The one table of the tool's messages. Written here in UTF-8; the Windows
// build compiles this file with code page 932 as its execution character set,
// so there the same literals become Shift_JIS bytes.
namespace {

const char* const STAGE_MESSAGES[] = {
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

static_assert(sizeof STAGE_MESSAGES / sizeof STAGE_MESSAGES[0] == STAGE_WRITE_OUTPUT + 1);

} // namespace

const char* stage_message(Stage stage)
{
    return STAGE_MESSAGES[stage];
}
