// The entry box's reading of typed (or pasted) text, on any text, in a few locales and with the
// units texts the panel uses. Input: one byte choosing locale, units and precision, then the text
// as UTF-8.
//
// What must hold:
//  - a number read is finite;
//  - in locales whose digits are ASCII, an ASCII text is read exactly when it is a plain decimal
//    number (sign, digits, one decimal separator, exponent), with strtod's value;
//  - the text the box shows for a value it read is read back as that value, to its precision.

#include "EntryText.h"
#include "ValueText.h"

#include <QLocale>
#include <QString>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct LocaleCase
{
    const char *name;
    char decimal; // 0: digits or separators are not ASCII, no plain-text reference
};

const LocaleCase kLocales[] = {
    {"C", '.'},     {"en_US", '.'}, {"de_DE", ','}, {"fr_FR", ','},
    {"sv_SE", 0},   {"ar_EG", 0},   {"fa_IR", 0},   {"zh_CN", '.'},
};
const char *const kUnits[] = {"", "'C"};

[[noreturn]] void Fail(const std::string &what, const QString &text, const char *locale)
{
    std::fprintf(stderr, "entry text [%s] in %s: %s\n", text.toUtf8().constData(), locale,
                 what.c_str());
    std::abort();
}

bool IsAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Sign, digits with at most one decimal separator (at least one digit), then an optional
// exponent: e or E, a sign, at least one digit.
bool IsPlainNumber(const std::string &s, char decimal)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    bool separator = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == decimal && !separator)
            separator = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i == s.size())
        return true;
    if (s[i] != 'e' && s[i] != 'E')
        return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const std::size_t exponentStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    return i > exponentStart && i == s.size();
}

// What the text must read as: nullopt when it is no plain number, NaN when it is one but its
// value over- or underflows (Qt may then go either way).
std::optional<double> PlainReading(QString text, char decimal, const QString &units)
{
    text = text.trimmed();
    if (!units.isEmpty() && text.endsWith(units))
        text.chop(units.size());
    std::string s = text.trimmed().toStdString();
    if (!IsPlainNumber(s, decimal))
        return std::nullopt;
    for (char &c : s)
        if (c == decimal)
            c = '.';
    errno = 0;
    const double value = std::strtod(s.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(value))
        return std::nan("");
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "C"); // strtod reads the point
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const LocaleCase &lc = kLocales[data[0] % std::size(kLocales)];
    const QString units = QString::fromUtf8(kUnits[(data[0] >> 3) & 1]);
    const int precision = (data[0] >> 4) & 3;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QLocale locale{QString::fromLatin1(lc.name)};

    const std::optional<double> read = ParseEntryText(text, locale, units);
    if (read && !std::isfinite(*read))
        Fail("reads a value that is not finite", text, lc.name);

    if (lc.decimal && IsAscii(text)) {
        const std::optional<double> want = PlainReading(text, lc.decimal, units);
        if (want && !std::isnan(*want) && (!read || *read != *want))
            Fail("a plain number is not read as strtod reads it", text, lc.name);
        if (!want && read)
            Fail("text that is no plain number is read as one", text, lc.name);
    }

    if (read && std::fabs(*read) < 1e15) {
        QLocale::setDefault(locale);
        const QString shown = FormatValueText(*read, precision, units);
        const std::optional<double> again = ParseEntryText(shown, locale, units);
        const double step = std::pow(10.0, -precision);
        if (!again)
            Fail("the box cannot read back the text it shows: " + shown.toStdString(), text,
                 lc.name);
        if (std::fabs(*again - *read) > 0.5 * step * (1 + 1e-9) + 1e-9 * std::fabs(*read))
            Fail("the shown text reads back as another value: " + shown.toStdString(), text,
                 lc.name);
    }
    return 0;
}
