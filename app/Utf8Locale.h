#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

// Qt's xcb plugin hands a window title to Xlib as UTF-8 for WM_NAME, and
// Xlib reads those bytes in the C library's character type. Qt 6.4 leaves
// that type as the environment sets it, so with no locale at all (LANG
// unset, as in a fresh container) or a non-UTF-8 one, WM_NAME comes out as
// Latin-1 mojibake of the Cyrillic title and window managers, task bars and
// xdotool show it so. The program therefore starts with a UTF-8 character
// type whatever the environment says.

// One environment variable to set.
struct LocaleVariable final
{
    QByteArray name;
    QByteArray value;
};

// What to set so that the C library, reading the locale variables that
// lookUp returns (empty for unset), gets a UTF-8 character type; nothing
// when it already does. The UTF-8 form of the locale in force is preferred
// (ru_RU.KOI8-R becomes ru_RU.UTF-8), else C.UTF-8. LC_CTYPE is set, or
// LC_ALL where LC_ALL rules or where a named locale is not installed (then
// the C library would refuse them all and stay in the C locale).
std::optional<LocaleVariable> utf8CharacterType(const std::function<QByteArray(const char *)> &lookUp);

// Applies the above to this process's environment; called before the
// application object reads it.
void useUtf8CharacterType();
