/*
 * Turns the program's argument list into settings, or into a text to print or a reason to refuse.
 * The constructor hands the list to read(), which declares the options, parses once, settles help
 * and version, then checks the values one after another and stores them in m_options. The two
 * parsers at the top return an empty optional for malformed text, and read() turns that into a
 * refusal quoting what was typed. The first refusal ends the reading, so m_options may then be
 * only partly filled.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cctype>
#include <optional>

namespace {

// Nothing ties this text to the code it describes, so a change to the slots or the time limit has
// to be carried over here by hand.
const QString Description = QStringLiteral(
    "Stands in for the laser tag device on a pseudo-terminal. Prints the\n"
    "terminal's path on the first line of stdout, then logs every byte it\n"
    "receives as \"<us since start> <hex> <name>\" (to FILE, or stdout).\n"
    "It hears the default sound output (the monitor of the default sink, or\n"
    "the source PULSE_SOURCE names):\n"
    "CmdRecord + slot records from the slot byte until the next byte (at most\n"
    "10 s), CmdPlay + slot plays that recording on the default output (a new\n"
    "play cuts off the one playing), the erase sequence clears every slot.\n"
    "It says \"hearing the sound output\" on stderr once what it hears is in\n"
    "step with its clock (a few seconds after the start): record after that.\n"
    "With no sound server it keeps to bytes.");

// Gathers the digits first and pairs them afterwards, so separators need not fall between bytes:
// "61 62", "6162" and "6 162" all give 0x61, 0x62. An odd number of digits, no digits at all, or
// another character (the x of "0x61") gives nothing.
std::optional<std::vector<std::uint8_t>> parseHex(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // isxdigit() is defined only for unsigned char values and EOF, so the ASCII test must come
        // first to keep wider characters away from it.
        if (c.unicode() < 0x80 && std::isxdigit(c.unicode()))
            digits += c;
        else if (c != QLatin1Char(' ') && c != QLatin1Char(',') && c != QLatin1Char(':'))
            return std::nullopt;
    }
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        bytes.push_back(std::uint8_t(digits.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

// Surrounding blanks are trimmed, which lets "3, 7" pass as a pair once it is split at the comma.
std::optional<int> parseSlot(const QString &text)
{
    bool ok = false;
    const int slot = text.trimmed().toInt(&ok);
    if (!ok || !SlotStore::isSlot(slot))
        return std::nullopt;
    return slot;
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    read(arguments);
}

void CommandLine::read(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // The third argument, a value name, makes an option take a value; silent, deaf and lofi have
    // none and are plain flags.
    const QCommandLineOption link{QStringLiteral("link"),
                                  QStringLiteral("Make PATH a symlink to the terminal (removed on exit)."),
                                  QStringLiteral("PATH")};
    const QCommandLineOption log{QStringLiteral("log"), QStringLiteral("Write the byte log to FILE instead of stdout."),
                                 QStringLiteral("FILE")};
    const QCommandLineOption silent{QStringLiteral("silent"), QStringLiteral("Never answer CmdConnect.")};
    const QCommandLineOption answer{
        QStringLiteral("answer"), QStringLiteral("Answer CmdConnect with these bytes (\"61\", \"62 61\", \"6162\")."),
        QStringLiteral("HEX")};
    const QCommandLineOption vanishAfter{
        QStringLiteral("vanish-after"), QStringLiteral("After the N-th byte, close the device end as an unplug does."),
        QStringLiteral("N")};
    const QCommandLineOption dump{QStringLiteral("dump"),
                                  QStringLiteral("On exit (SIGINT, SIGTERM) write each recorded slot as "
                                                 "DIR/slot_NN.wav and a summary as DIR/report.json."),
                                  QStringLiteral("DIR")};
    const QCommandLineOption deaf{QStringLiteral("deaf"), QStringLiteral("Leave the sound server alone: bytes only.")};
    const QCommandLineOption lofi{QStringLiteral("lofi"),
                                  QStringLiteral("Play a slot back as the voice chip and its small speaker do: "
                                                 "band-limited to the chip's rate, 8-bit steps, 6 dB quieter, "
                                                 "with a little hiss.")};
    const QCommandLineOption swap{QStringLiteral("swap"),
                                  QStringLiteral("What is played for slot A is recorded into slot B and B's into "
                                                 "A (repeatable; the byte log shows the bytes as sent)."),
                                  QStringLiteral("A,B")};
    const QCommandLineOption drop{QStringLiteral("drop"),
                                  QStringLiteral("Slot N stays empty although it is recorded (repeatable)."),
                                  QStringLiteral("N")};
    // An option missing from this list would be unknown to parse() and refused as such.
    parser.addOptions({link, log, silent, answer, vanishAfter, dump, deaf, lofi, swap, drop});

    // parse() only reports an error, where process() would print it and end the program itself. It
    // skips the first argument as the program's name.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // addHelpOption() also brings --help-all, which adds nothing here.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        m_action = Action::Print;
        m_text = parser.helpText();
        return;
    }
    // Help and version come before the value checks, so "--version --drop 99" still prints the
    // version; an unknown option has already been refused by then.
    if (parser.isSet(version)) {
        m_action = Action::Print;
        m_text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                 + QLatin1Char('\n');
        return;
    }
    // This also catches unquoted bytes: in --answer 61 62 the option takes 61, and 62 is left over
    // and refused.
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    m_options.link = parser.value(link).toStdString();
    m_options.log = parser.value(log).toStdString();
    m_options.silent = parser.isSet(silent);
    if (parser.isSet(answer)) {
        const auto bytes = parseHex(parser.value(answer));
        if (!bytes)
            return refuse(QStringLiteral("--answer wants hex bytes, not \"%1\"").arg(parser.value(answer)));
        m_options.answer = *bytes;
    }
    if (parser.isSet(vanishAfter)) {
        bool ok = false;
        const long n = parser.value(vanishAfter).toLong(&ok);
        // Text that is no number clears ok, while "0" converts well and is stopped by the lower
        // bound.
        if (!ok || n < 1)
            return refuse(QStringLiteral("--vanish-after wants a count of at least 1, not \"%1\"")
                              .arg(parser.value(vanishAfter)));
        m_options.vanishAfter = n;
    }
    if (parser.isSet(dump)) {
        // A bare --dump at the end already fails in parse(); this catches an empty value, as in
        // "--dump=".
        if (parser.value(dump).isEmpty())
            return refuse(QStringLiteral("--dump wants a folder"));
        m_options.dump = parser.value(dump).toStdString();
    }
    m_options.deaf = parser.isSet(deaf);
    m_options.lofi = parser.isSet(lofi);
    for (const QString &pair : parser.values(swap)) {
        const QStringList parts = pair.split(QLatin1Char(','));
        // The size test guards the indexing: "3" or "3,7,9" leaves both empty, and "3," fails on
        // its empty second half.
        const auto a = parts.size() == 2 ? parseSlot(parts[0]) : std::nullopt;
        const auto b = parts.size() == 2 ? parseSlot(parts[1]) : std::nullopt;
        if (!a || !b)
            return refuse(QStringLiteral("--swap wants two slots 0..25 as A,B, not \"%1\"").arg(pair));
        if (!m_options.faults.swap(*a, *b))
            return refuse(QStringLiteral("--swap %1: a slot swaps with one other slot, never itself").arg(pair));
    }
    for (const QString &value : parser.values(drop)) {
        const auto slot = parseSlot(value);
        if (!slot)
            return refuse(QStringLiteral("--drop wants a slot 0..25, not \"%1\"").arg(value));
        m_options.faults.drop(*slot);
    }
    for (const QString &argument : arguments)
        m_options.arguments.push_back(argument.toStdString());
}

// Only records the outcome, without printing or exiting. Callers must return at once, since the
// code after a failed check dereferences the optional it tested.
void CommandLine::refuse(const QString &why)
{
    m_action = Action::Refuse;
    m_text = why;
}
