#pragma once

#include <QString>

// The text a value box or display shows: fixed point with exactly `precision` decimals (none when
// 0), the current locale's decimal separator, no grouping, no exponent, then the units text.
// A negative precision selects the shortest general form.
QString FormatValueText(double value, int precision, const QString &unitsText);
// What a value display shows while it has no value to show.
inline constexpr const char *UnknownValueText = "---";
