/*
 * Checks ParseEntryText from two sides: a table of typed or pasted texts, each with the number or
 * the refusal it must give, and a round trip that feeds it the output of FormatValueText. The
 * table passes its locale in explicitly, while the round trip also changes the application-wide
 * default locale, because FormatValueText is called without one.
 */
#include "EntryText.h"
#include "ValueText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

struct EntryCase
{
    const char *name;
    const char *locale;
    const char *text; // UTF-8
    const char *units;
    // Empty when the text must be refused, so a refusal can't be confused with a value read as
    // zero.
    std::optional<double> read;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by name and locale
// instead of as raw bytes.
void PrintTo(const EntryCase &row, std::ostream *os)
{
    *os << row.name << " (" << row.locale << ')';
}

class EntryTextReading : public testing::TestWithParam<EntryCase>
{};

TEST_P(EntryTextReading, ReadsNumbersAndRefusesTheRest)
{
    const EntryCase &c = GetParam();
    const auto read = ParseEntryText(QString::fromUtf8(c.text),
                                     QLocale(QString::fromLatin1(c.locale)),
                                     QString::fromUtf8(c.units));
    // Compares both optionals exactly, without a tolerance: two empty ones are equal, and an empty
    // one never equals a number.
    EXPECT_EQ(read, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EntryTextReading,
    testing::Values(
        EntryCase{"Plain", "en_US", "12.34", "", 12.34},
        EntryCase{"BlanksAround", "en_US", "  -5 ", "", -5.0},
        EntryCase{"UnitsAfterTheNumber", "en_US", "25'C", "'C", 25.0},
        EntryCase{"BlankBeforeTheUnits", "en_US", "25 'C", "'C", 25.0},
        EntryCase{"Exponent", "en_US", "1e3", "", 1000.0},
        EntryCase{"GroupSeparatorRefused", "en_US", "1,000", "", std::nullopt},
        EntryCase{"CommaInGerman", "de_DE", "2,45", "", 2.45},
        EntryCase{"PointRefusedInGerman", "de_DE", "2.45", "", std::nullopt},
        EntryCase{"MinusAfterDigit", "en_US", "7-", "", std::nullopt},
        EntryCase{"Empty", "en_US", "", "", std::nullopt},
        // Pasted texts that QLocale reads but that are no numbers.
        EntryCase{"NanPasted", "en_US", "nan", "", std::nullopt},
        EntryCase{"NanUpperCase", "en_US", "NAN", "", std::nullopt},
        EntryCase{"InfinityPasted", "en_US", "inf", "", std::nullopt},
        EntryCase{"MinusInfinityPasted", "de_DE", "-inf", "", std::nullopt},
        EntryCase{"OverflowRefused", "en_US", "1e999", "", std::nullopt}),
    [](const testing::TestParamInfo<EntryCase> &info) { return info.param.name; });

// Locales whose minus sign carries a direction mark: the box must read back the negative
// values it shows there, with and without its units text.
class EntryTextRoundTrip : public testing::TestWithParam<const char *>
{};

TEST_P(EntryTextRoundTrip, ShownNegativeValueReadsBack)
{
    const QLocale locale{QString::fromLatin1(GetParam())};
    // A default-constructed QLocale copies the current default, so it must be taken before
    // setDefault replaces it.
    const QLocale previous;
    QLocale::setDefault(locale);
    for (const QString &units : {QString(), QStringLiteral("'C")}) {
        const QString shown = FormatValueText(-3.5, 1, units);
        // A failed EXPECT doesn't leave the function, so the default locale is still restored
        // after the loop.
        EXPECT_EQ(ParseEntryText(shown, locale, units), -3.5) << shown.toStdString();
    }
    QLocale::setDefault(previous);
}

INSTANTIATE_TEST_SUITE_P(RightToLeft, EntryTextRoundTrip,
                         testing::Values("fa_IR", "ar_EG", "he_IL", "ckb_IQ", "ps_AF"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, which the locale names satisfy.
                             return std::string(info.param);
                         });

} // namespace
