/*
 * Sorts the command line into one outcome in the constructor and reports it later through tell().
 * A plain run leaves the port and folder, either possibly empty; a bad line leaves an error text.
 * The parser is a member because tell() builds the help from the options registered on it.
 */
#include "WindowCommandLine.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
constexpr int UsageError = 2;
} // namespace

WindowCommandLine::WindowCommandLine(const QStringList &arguments)
{
    m_parser.setApplicationDescription(
        QStringLiteral("Запись набора звуков в оборудование лазертага v.4, v.5, v.6: компьютер проигрывает "
                       "каждый звук, а устройство по командам через последовательный порт записывает его в свой слот."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию и выйти."));
    const QCommandLineOption sounds(
        QStringLiteral("sounds"),
        QStringLiteral("Папка набора звуков: папка с 25 файлами или папка, в которой лежит sounds. "
                       "Без неё берётся папка, выбранная в прошлый раз, а если её нет — sounds рабочей папки."),
        QStringLiteral("DIR"));
    m_parser.addOption(help);
    m_parser.addOption(version);
    m_parser.addOption(sounds);
    m_parser.addPositionalArgument(
        QStringLiteral("PORT"),
        QStringLiteral("Порт устройства (ttyUSB0, /dev/serial/by-id/…); порт, которого нет в списке системы, "
                       "добавляется в список."),
        QStringLiteral("[PORT]"));

    // parse() only returns false on a bad line, where process() would print and exit by itself; so
    // the printing stays with tell().
    if (!m_parser.parse(arguments)) {
        m_outcome = Outcome::Error;
        m_error = m_parser.errorText();
        return;
    }
    // Help is tested before version and before the count of ports, so "--help A B" still gives the
    // help.
    if (m_parser.isSet(help)) {
        m_outcome = Outcome::Help;
        return;
    }
    if (m_parser.isSet(version)) {
        m_outcome = Outcome::Version;
        return;
    }
    const QStringList positional = m_parser.positionalArguments();
    // For "ttyUSB0 ttyUSB1" the error names ttyUSB1, the first argument too many.
    if (positional.size() > 1) {
        m_outcome = Outcome::Error;
        m_error = QStringLiteral("Лишний аргумент: %1. Порт задаётся один.").arg(positional.at(1));
        return;
    }
    // value(0) gives an empty string when no port was typed, and --sounds has no default, so it is
    // empty too when left out.
    m_port = positional.value(0);
    m_soundFolder = m_parser.value(sounds);
}

int WindowCommandLine::tell() const
{
    switch (m_outcome) {
    case Outcome::Run:
        return 0;
    case Outcome::Help:
        std::fputs(qPrintable(m_parser.helpText()), stdout);
        return 0;
    case Outcome::Version:
        std::fputs(qPrintable(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                         QCoreApplication::applicationVersion())),
                   stdout);
        return 0;
    case Outcome::Error:
        // The arg() with several strings fills all places in one pass, so a "%1" typed by the user
        // and quoted in m_error is printed as it stands.
        std::fputs(qPrintable(QStringLiteral("%1: %2\n%3\n")
                                  .arg(QCoreApplication::applicationName(), m_error,
                                       QStringLiteral("Справка: %1 --help").arg(QCoreApplication::applicationName()))),
                   stderr);
        return UsageError;
    }
    return UsageError;
}
