#include "EntryText.h"

#include <cmath>

std::optional<double> ParseEntryText(const QString &text, const QLocale &locale,
                                     const QString &unitsText)
{
    QString typed = text.trimmed();
    // Right-to-left locales write their minus sign with a direction mark in front (U+200E,
    // U+200F or U+061C), and QLocale does not read its own negative numbers back with the mark.
    // The marks only steer display, so they are dropped before reading.
    for (const char16_t mark : {u'\u200E', u'\u200F', u'\u061C'})
        typed.remove(QChar(mark));
    if (!unitsText.isEmpty() && typed.endsWith(unitsText))
        typed.chop(unitsText.size());

    QLocale reader = locale;
    reader.setNumberOptions(QLocale::RejectGroupSeparator);
    bool isNumber = false;
    const double value = reader.toDouble(typed.trimmed(), &isNumber);
    // QLocale also reads "nan" and "inf", which can only arrive by pasting: they are no numbers
    // an operator enters, and a NaN held as Value would never compare equal to anything again.
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}
