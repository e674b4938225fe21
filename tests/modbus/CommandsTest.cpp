/*
 * Checks how button captions decide what a click or switch change does, including captions that
 * match no known one.
 */
#include "Commands.h"

#include <gtest/gtest.h>

namespace {

TEST(SetEntClick, SetOpensWithoutWritingAnyOtherCaptionClosesAndWrites)
{
    const auto open = kv9::SetEntClick("SET");
    EXPECT_EQ(open.NewCaption, "ENT");
    EXPECT_TRUE(open.ShowBox);
    EXPECT_FALSE(open.Write);

    // Matching is exact, so lowercase "set" closes and writes just as "ENT" does.
    for (std::string_view caption : {"ENT", "set", ""}) {
        const auto close = kv9::SetEntClick(caption);
        EXPECT_EQ(close.NewCaption, "SET") << caption;
        EXPECT_FALSE(close.ShowBox);
        EXPECT_TRUE(close.Write);
    }
}

TEST(RunStopChange, WritesBackTheBitTheSwitchShows)
{
    const auto stop = kv9::RunStopChange("STOP");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->Memo, "1111");
    EXPECT_EQ(stop->Value, 1.0);

    const auto run = kv9::RunStopChange("RUN");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Memo, "3333");
    EXPECT_EQ(run->Value, 0.0);

    // An unknown caption gives an empty result, so there is no value to write.
    EXPECT_FALSE(kv9::RunStopChange("Run"));
    EXPECT_FALSE(kv9::RunStopChange(""));
}

} // namespace
