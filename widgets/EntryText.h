#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The number an entry box reads from what the operator typed: blanks around the text and a
// trailing units text are ignored, the locale's decimal separator is used and its group separator
// refused. Empty when the text is not a finite number; the box then keeps the value it had.
std::optional<double> ParseEntryText(const QString &text, const QLocale &locale,
                                     const QString &unitsText);
