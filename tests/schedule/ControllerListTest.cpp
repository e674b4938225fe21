/*
 * Checks the conversion between the text form of a controller list, such as "1-8,12", and its
 * vector of addresses. A table of texts drives the parser, each row giving either the addresses
 * expected or a refusal. Plain tests then cover the formatter and a round trip through both.
 */
#include "ControllerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ListCase
{
    const char *text;
    std::vector<std::uint8_t> addresses; // empty with refused
    bool refused;
};

class ControllerLists : public testing::TestWithParam<ListCase>
{
};

TEST_P(ControllerLists, ReadAsOperatorsWriteThem)
{
    const ListCase &c = GetParam();
    const kv9::ControllerListResult r = kv9::ParseControllerList(c.text);
    EXPECT_EQ(r.Addresses, c.addresses);
    // Blank text and refused text both give no addresses; only an empty or filled Problem tells
    // them apart.
    EXPECT_EQ(!r.Problem.empty(), c.refused) << r.Problem;
    if (c.refused) {
        EXPECT_NE(r.Problem.find("1 到 247"), std::string::npos) << r.Problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ControllerLists,
    testing::Values(ListCase{"", {}, false}, ListCase{"  ", {}, false},
                    ListCase{"1-8,12", {1, 2, 3, 4, 5, 6, 7, 8, 12}, false},
                    ListCase{" 3 , 1 ,2", {1, 2, 3}, false},
                    ListCase{"5-5", {5}, false},
                    ListCase{"2-4,3-6", {2, 3, 4, 5, 6}, false},
                    ListCase{"247", {247}, false},
                    ListCase{"1 - 3", {1, 2, 3}, false},
                    ListCase{"0", {}, true}, ListCase{"248", {}, true},
                    ListCase{"1,", {}, true}, ListCase{"8-1", {}, true},
                    ListCase{"-5", {}, true}, ListCase{"5-", {}, true},
                    ListCase{"1-300", {}, true}, ListCase{"a", {}, true},
                    ListCase{"1.5", {}, true}, ListCase{"0012", {}, true},
                    ListCase{"1;2", {}, true}));

TEST(ControllerListText, IsTheShortestTextThatReadsBack)
{
    EXPECT_EQ(kv9::FormatControllerList({12, 1, 2, 3, 4, 5, 6, 7, 8}), "1-8,12");
    EXPECT_EQ(kv9::FormatControllerList({5, 7, 5}), "5,7");
    EXPECT_EQ(kv9::FormatControllerList({}), "");
    // Parsing returns ascending addresses without repeats, so this list must be written that way
    // to compare equal. It mixes a lone address, a run of three and a pair ending at the top
    // limit, 247.
    const std::vector<std::uint8_t> list{1, 3, 4, 5, 200, 246, 247};
    EXPECT_EQ(kv9::ParseControllerList(kv9::FormatControllerList(list)).Addresses, list);
}

} // namespace
