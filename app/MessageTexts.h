#pragma once

#include <QString>

// The application title from the program file's name (a path is allowed):
// the name up to its first full stop, every letter after the first in lower
// case, the first kept as it is.
QString applicationTitle(const QString &programFile);

// An error text as the default error display shows it: a full stop is added
// when the text is not empty and its last character's code is above that of
// the full stop, so a final letter or digit gets one and ".", "!", ")" or a
// space do not.
QString withFullStop(const QString &text);
