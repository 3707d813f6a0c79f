/*
 * Works out which single environment variable, if any, must change for the C library to end up
 * with a UTF-8 character type, and sets it. The locale each category would take is derived from
 * the variables and tried with newlocale, which leaves the process's own locale alone. The
 * decision reads its variables through lookUp, so it runs on any set of values;
 * useUtf8CharacterType feeds it the real environment and writes the answer back. Nothing here
 * calls setlocale, so the change counts only for a locale read afterwards.
 */
#include "Utf8Locale.h"

#include <QtGlobal>

#include <array>
#include <clocale>
#include <langinfo.h>

namespace {

struct Category
{
    int mask;
    const char *variable;
};

// Every category that setlocale(LC_ALL, "") loads; one it cannot load makes
// the whole call fail.
constexpr std::array Categories{
    Category{LC_CTYPE_MASK, "LC_CTYPE"},
    Category{LC_NUMERIC_MASK, "LC_NUMERIC"},
    Category{LC_TIME_MASK, "LC_TIME"},
    Category{LC_COLLATE_MASK, "LC_COLLATE"},
    Category{LC_MONETARY_MASK, "LC_MONETARY"},
    Category{LC_MESSAGES_MASK, "LC_MESSAGES"},
    Category{LC_PAPER_MASK, "LC_PAPER"},
    Category{LC_NAME_MASK, "LC_NAME"},
    Category{LC_ADDRESS_MASK, "LC_ADDRESS"},
    Category{LC_TELEPHONE_MASK, "LC_TELEPHONE"},
    Category{LC_MEASUREMENT_MASK, "LC_MEASUREMENT"},
    Category{LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"},
};

const QByteArray Utf8Fallback = QByteArrayLiteral("C.UTF-8");

// The C library's order: LC_ALL, then the category's own variable, then LANG.
QByteArray localeOf(const char *variable, const std::function<QByteArray(const char *)> &lookUp)
{
    // An empty value counts as unset: with LC_ALL="" and LANG=ru_RU.KOI8-R the search goes on to
    // LANG.
    for (const char *name : {"LC_ALL", variable, "LANG"}) {
        const QByteArray value = lookUp(name);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

bool loads(int mask, const QByteArray &locale)
{
    const locale_t loaded = newlocale(mask, locale.constData(), locale_t{});
    if (loaded == locale_t{})
        return false;
    freelocale(loaded);
    return true;
}

bool isUtf8(const QByteArray &locale)
{
    const locale_t loaded = newlocale(LC_CTYPE_MASK, locale.constData(), locale_t{});
    if (loaded == locale_t{})
        return false;
    // Copied before freelocale, since the string belongs to the locale object.
    const QByteArray codeset(nl_langinfo_l(CODESET, loaded));
    freelocale(loaded);
    return codeset.compare("UTF-8", Qt::CaseInsensitive) == 0 || codeset.compare("utf8", Qt::CaseInsensitive) == 0;
}

// language[_territory][.codeset][@modifier] with the codeset made UTF-8.
QByteArray utf8FormOf(QByteArray locale)
{
    // de_DE.ISO-8859-15@euro loses @euro, then .ISO-8859-15, and becomes de_DE.UTF-8; a bare C
    // becomes C.UTF-8.
    if (const qsizetype at = locale.indexOf('@'); at >= 0)
        locale.truncate(at);
    if (const qsizetype dot = locale.indexOf('.'); dot >= 0)
        locale.truncate(dot);
    return locale + ".UTF-8";
}

} // namespace

std::optional<LocaleVariable> utf8CharacterType(const std::function<QByteArray(const char *)> &lookUp)
{
    bool allLoad = true;
    for (const Category &category : Categories)
        allLoad = allLoad && loads(category.mask, localeOf(category.variable, lookUp));
    const QByteArray characterType = localeOf("LC_CTYPE", lookUp);
    if (allLoad && isUtf8(characterType))
        return std::nullopt;

    QByteArray utf8 = utf8FormOf(characterType);
    if (!isUtf8(utf8))
        utf8 = Utf8Fallback;
    if (!isUtf8(utf8))
        return std::nullopt;
    // LC_ALL overrides LC_CTYPE, so LC_CTYPE would have no effect beside it. With only
    // LANG=ru_RU.KOI8-R, and that installed, LC_CTYPE is enough and the other categories keep
    // their locale.
    const bool everyCategory = !allLoad || !lookUp("LC_ALL").isEmpty();
    return LocaleVariable{everyCategory ? QByteArrayLiteral("LC_ALL") : QByteArrayLiteral("LC_CTYPE"), utf8};
}

void useUtf8CharacterType()
{
    if (const auto setting = utf8CharacterType([](const char *name) { return qgetenv(name); }))
        qputenv(setting->name.constData(), setting->value);
}
