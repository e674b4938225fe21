#include "EntryText.h"

std::optional<double> ParseEntryText(const QString &text, const QLocale &locale,
                                     const QString &unitsText)
{
    QString typed = text.trimmed();
    if (!unitsText.isEmpty() && typed.endsWith(unitsText))
        typed.chop(unitsText.size());

    QLocale reader = locale;
    reader.setNumberOptions(QLocale::RejectGroupSeparator);
    bool isNumber = false;
    const double value = reader.toDouble(typed.trimmed(), &isNumber);
    if (!isNumber)
        return std::nullopt;
    return value;
}
