#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "cli/stage_messages.h"

namespace {

#ifdef _WIN32
// In code page 932 each message has a known length in bytes: the check that
// the compiler wrote the table as Shift_JIS.
TEST(StageMessages, AreCodePage932Bytes)
{
    const std::size_t lengths[] = {42, 37, 59, 50, 37, 59, 61, 49, 38, 39};
    for (std::int32_t stage = 0; stage < 10; ++stage) {
        EXPECT_EQ(std::strlen(stage_message(static_cast<Stage>(stage))), lengths[stage]) << stage;
    }
    EXPECT_STREQ(stage_message(STAGE_CREATE_OUTPUT),
                 "output_file \x82\xF0 "
                 "\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42");
}
#endif

} // namespace
