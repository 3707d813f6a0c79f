#pragma once

#include <QString>

// Figures as a Russian reader writes them: a decimal comma, never the
// locale's (a test or a script runs in any).
namespace DecimalText {

// As QString::number(x, format, precision) writes it, with a comma: "1,50".
QString number(double x, int precision, char format = 'f');
// The same with a true minus sign, for figures that are often below zero
// (decibels, LUFS): "−3,0".
QString signedNumber(double x, int precision);
// A length with two decimals and its unit: "0,70 с".
QString seconds(int ms);

} // namespace DecimalText
