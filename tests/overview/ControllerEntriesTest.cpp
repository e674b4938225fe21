/*
 * Pins down the rules for a list of controllers: which addresses may join it, how names are
 * cleaned, and how the list becomes stored strings, a settings key or a status line. Tests hand a
 * plain vector to a free function, which may change it in place, then compare both the answer and
 * the vector. Adding and renaming answer with an optional text, where nullopt means success and a
 * text is the reason for refusing. Address limits run as table rows through a parameterized suite;
 * the other rules build their own data inside the test.
 */
#include "ControllerEntries.h"
#include "EntryPrinting.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using kv9::ControllerEntry;
using List = std::vector<ControllerEntry>;

struct AddRow
{
    const char *name;
    int address;
    const char *refusal; // a part of the reason, or nullptr when the address is taken
};

// gtest finds this overload through the argument's namespace and prints the case name in a failure
// instead of the struct's raw bytes.
void PrintTo(const AddRow &row, std::ostream *os)
{
    *os << row.name;
}

// Both bounds are tried from each side: 0 and 1, 247 and 248. 256 would become 0 in a byte, so the
// full int has to be checked before it is narrowed.
const AddRow kAdds[] = {
    {"Broadcast", 0, "从站地址必须在 1 到 247 之间"},
    {"Negative", -1, "从站地址必须在 1 到 247 之间"},
    {"First", 1, nullptr},
    {"Last", 247, nullptr},
    {"Reserved", 248, "地址 248 无效"},
    {"PastAByte", 256, "从站地址必须在 1 到 247 之间"},
    {"Duplicate", 5, "地址 5 已在列表中（炉 1）"},
    {"Free", 6, nullptr},
};

class AddingAController : public testing::TestWithParam<AddRow>
{
};

TEST_P(AddingAController, IsRefusedOutside1To247AndForAnAddressListed)
{
    const AddRow &c = GetParam();
    List list{{5, "炉 1"}};
    const std::optional<std::string> refusal = kv9::AddController(list, c.address);
    if (c.refusal) {
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        // A refused add leaves the list as it was, and AddRefusal gives the same text for an equal
        // list, so asking beforehand and adding cannot disagree.
        EXPECT_EQ(list, (List{{5, "炉 1"}}));
        EXPECT_EQ(kv9::AddRefusal(List{{5, "炉 1"}}, c.address), refusal);
    } else {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(kv9::AddRefusal(List{{5, "炉 1"}}, c.address), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddingAController, testing::ValuesIn(kAdds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ControllerList, StaysInAddressOrderWithDefaultNames)
{
    List list;
    // Added as 9, 2, 30, 5, so the sorted result must come from AddController. The name of three
    // blanks cleans to nothing and gives way to the default made from the address, "控制器 30".
    ASSERT_FALSE(kv9::AddController(list, 9, "泵"));
    ASSERT_FALSE(kv9::AddController(list, 2));
    ASSERT_FALSE(kv9::AddController(list, 30, "   "));
    ASSERT_FALSE(kv9::AddController(list, 5, " 炉\n2 "));
    EXPECT_EQ(list, (List{{2, "控制器 2"}, {5, "炉 2"}, {9, "泵"}, {30, "控制器 30"}}));

    EXPECT_TRUE(kv9::RemoveController(list, 5));
    // The address is already gone, so the second call returns false and changes nothing.
    EXPECT_FALSE(kv9::RemoveController(list, 5));
    EXPECT_EQ(list, (List{{2, "控制器 2"}, {9, "泵"}, {30, "控制器 30"}}));
}

TEST(ControllerName, IsOneLineWithoutBlanksAtItsEnds)
{
    // Control characters turn into blanks and the ends are trimmed: "a\r\n" gives "a", while 0x7F
    // between two letters leaves "x y". Blanks inside a name are not merged.
    const std::pair<const char *, const char *> rows[] = {
        {"炉 1", "炉 1"}, {"  炉 1  ", "炉 1"}, {"a\nb", "a b"},  {"a\r\n", "a"}, {"\t", ""},
        {"", ""},         {"x\x7Fy", "x y"},    {"a  b", "a  b"},
    };
    for (const auto &[typed, kept] : rows)
        EXPECT_EQ(kv9::CleanControllerName(typed), kept) << typed;
}

TEST(ControllerName, ABlankNameOrAnUnlistedAddressIsRefused)
{
    List list{{3, "炉 1"}};
    EXPECT_EQ(kv9::RenameController(list, 3, " \n "), "名称不能为空");
    EXPECT_EQ(kv9::RenameController(list, 4, "泵"), "地址 4 不在列表中");
    // Neither refusal above touched the stored name.
    EXPECT_EQ(list, (List{{3, "炉 1"}}));
    EXPECT_EQ(kv9::RenameController(list, 3, " 泵站 "), std::nullopt);
    EXPECT_EQ(list, (List{{3, "泵站"}}));
    EXPECT_EQ(kv9::RenameRefusal("x"), std::nullopt);
}

TEST(StoredControllerList, ReadsBackAsWritten)
{
    // The name "a=b" proves that reading splits at the first '=' and keeps the rest as the name.
    const List list{{1, "炉 1"}, {17, "a=b"}, {247, "控制器 247"}};
    const std::vector<std::string> texts = kv9::ControllerListToStrings(list);
    EXPECT_EQ(texts, (std::vector<std::string>{"1=炉 1", "17=a=b", "247=控制器 247"}));
    EXPECT_EQ(kv9::ControllerListFromStrings(texts), list);
}

TEST(StoredControllerList, LeavesOutWhatTheWindowWouldRefuse)
{
    const std::vector<std::string> texts{
        "9=泵",        "0=broadcast",   "248=reserved", "-3=negative", "abc",
        "=no address", "5x=y",          " 5=blank",     "+5=sign",     "1000=long",
        "3=",          "9=second nine", "004=four",
    };
    // "3=" survives with the default name, "004" reads as 4, and the first of the two 9s wins.
    // Signs, blanks and letters around the number drop an entry, as does an address out of range.
    // The result is in address order although 9 was stored first.
    EXPECT_EQ(kv9::ControllerListFromStrings(texts),
              (List{{3, "控制器 3"}, {4, "four"}, {9, "泵"}}));
}

TEST(ControllerSettingsKey, KeepsEachPortApartAndOneKeyLong)
{
    const std::pair<const char *, const char *> rows[] = {
        {"COM4", "controllers/COM4"},
        {"/dev/ttyUSB0", "controllers/%2Fdev%2FttyUSB0"},
        {"\\\\.\\COM12", "controllers/%5C%5C.%5CCOM12"},
        {"/dev/serial/by-id/usb-FTDI_A1-if00",
         "controllers/%2Fdev%2Fserial%2Fby-id%2Fusb-FTDI_A1-if00"},
        {"a b%", "controllers/a%20b%25"},
        {"串口", "controllers/%E4%B8%B2%E5%8F%A3"},
    };
    for (const auto &[port, key] : rows)
        EXPECT_EQ(kv9::ControllerSettingsKey(port), key) << port;
    // '%' is escaped too, which keeps the two apart: "a/b" becomes "a%2Fb", but "a%2Fb" becomes
    // "a%252Fb".
    EXPECT_NE(kv9::ControllerSettingsKey("a/b"), kv9::ControllerSettingsKey("a%2Fb"));
}

TEST(FirstFreeAddress, IsTheLowestNotListed)
{
    EXPECT_EQ(kv9::FirstFreeAddress({}), 1);
    EXPECT_EQ(kv9::FirstFreeAddress({{1, "a"}, {2, "b"}, {4, "c"}}), 3);
    List full;
    for (int a = 1; a <= 247; ++a)
        full.push_back({std::uint8_t(a), "x"});
    EXPECT_EQ(kv9::FirstFreeAddress(full), std::nullopt);
    // Index 246 holds address 247, so the single gap is at the upper bound, which must still be
    // offered.
    full.erase(full.begin() + 246);
    EXPECT_EQ(kv9::FirstFreeAddress(full), 247);
}

TEST(ScanStatusText, SaysHowFarAndWhatWasFound)
{
    EXPECT_EQ(kv9::ScanStatusText(kv9::ScanState::Running, 12, 247, 2),
              "搜索中：12 / 247，找到 2 个");
    EXPECT_EQ(kv9::ScanStatusText(kv9::ScanState::Finished, 247, 247, 3),
              "搜索完成：找到 3 个控制器");
    EXPECT_EQ(kv9::ScanStatusText(kv9::ScanState::Cancelled, 40, 247, 0),
              "搜索已取消：找到 0 个控制器");
}

} // namespace
