/*
 * Formats a number through a default-constructed QLocale, so the application's default locale
 * applies, and appends the units with no space added.
 */
#include "ValueText.h"

#include <QLocale>

QString FormatValueText(double value, int precision, const QString &unitsText)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString number = precision < 0
                               ? locale.toString(value, 'g', QLocale::FloatingPointShortest)
                               : locale.toString(value, 'f', precision);
    return number + unitsText;
}
