/*
 * Turns the program's arguments into one of three outcomes: options to run with, a text to print,
 * or a mistake to refuse. The constructor runs read(), which declares the options, lets Qt split
 * the arguments, and then checks the values and copies them into m_options. The helpers at the top
 * turn text into bytes, slots and bounded numbers, and give nullopt for bad input so that read()
 * can word the message. The action starts as Run and changes only when read() leaves early, so
 * m_options is complete only if the action is still Run.
 */
#include "EmulatorCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cctype>
#include <cmath>
#include <optional>

namespace {

// Shown only through --help. The limits it names are plain text, so a change to the device's
// behaviour has to be repeated here by hand.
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

// Spaces, commas and colons are dropped before the digits are paired, so they may stand anywhere:
// "62 61", "62:61" and "6 26 1" all give 0x62, 0x61. Other characters refuse the whole text, so
// "0x61" fails on its x.
std::optional<std::vector<std::uint8_t>> parseHex(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // std::isxdigit is defined only for values that fit an unsigned char (and EOF), so the
        // ASCII test has to come first.
        if (c.unicode() < 0x80 && std::isxdigit(c.unicode()))
            digits += c;
        else if (c != QLatin1Char(' ') && c != QLatin1Char(',') && c != QLatin1Char(':'))
            return std::nullopt;
    }
    // An odd count would leave half a byte. No digits at all is refused too, because an empty
    // answer is what Emulator passes to the device for --silent.
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // The conversion needs no check: both characters are known to be hex digits, and two of them
    // make 0xFF at most, which fits the byte.
    for (qsizetype i = 0; i < digits.size(); i += 2)
        bytes.push_back(std::uint8_t(digits.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

// Takes a whole decimal number, with blanks around it allowed. The range comes from SlotStore, but
// the messages in read() spell it out as 0..25, so the two have to change together.
std::optional<int> parseSlot(const QString &text)
{
    bool ok = false;
    const int slot = text.trimmed().toInt(&ok);
    if (!ok || !SlotStore::isSlot(slot))
        return std::nullopt;
    return slot;
}

// A number in [low, high], with a point or a comma.
std::optional<double> parseNumber(const QString &text, double low, double high)
{
    // The comma is a decimal point, not a thousands separator: "0,5" is 0.5 and "1,000" is 1. The
    // text is copied first because replace() works in place.
    bool ok = false;
    const double value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

EmulatorCommandLine::EmulatorCommandLine(const QStringList &arguments)
{
    read(arguments);
}

// Stops at the first mistake, so only one is reported. Help and version come before the values are
// checked: "--help --rate x" prints the help, while an unknown option is refused even beside
// --help.
void EmulatorCommandLine::read(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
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
    const QCommandLineOption rate{QStringLiteral("rate"),
                                  QStringLiteral("The voice chip records at HZ (4000..12000; 7000 with --lofi): "
                                                 "what it plays back is band-limited to a little under half of it."),
                                  QStringLiteral("HZ")};
    const QCommandLineOption clockPpm{
        QStringLiteral("clock-ppm"),
        QStringLiteral("The chip's clock runs PPM parts per million fast (negative: slow) against the computer's "
                       "(-1000..1000). It records and plays back on that one clock, so pitch and length stay."),
        QStringLiteral("PPM")};
    const QCommandLineOption gain{QStringLiteral("gain"),
                                  QStringLiteral("Plays back DB louder (negative: quieter), -40..20."),
                                  QStringLiteral("DB")};
    const QCommandLineOption room{QStringLiteral("room"),
                                  QStringLiteral("Heard through a room: a short reverberation (0.3 s) and a steady "
                                                 "background noise, also between sounds (not while recording).")};
    const QCommandLineOption roomNoise{QStringLiteral("room-noise"),
                                       QStringLiteral("The room's noise level with --room, in dBFS (-80..-10; -35)."),
                                       QStringLiteral("DB")};
    const QCommandLineOption roomSeed{QStringLiteral("room-seed"),
                                      QStringLiteral("Another room of the kind with --room: its noise drawn from seed N "
                                                     "(1..1000000; 1)."),
                                      QStringLiteral("N")};
    const QCommandLineOption agc{QStringLiteral("agc"),
                                 QStringLiteral("Heard through a microphone that rides its gain towards -20 dBFS, "
                                                "12 dB up or down at most.")};
    const QCommandLineOption band{QStringLiteral("band"),
                                  QStringLiteral("Plays back through a small speaker that passes little below LO Hz "
                                                 "(50..1000) and a chip whose band ends at HI Hz (1000..6000) where "
                                                 "that is under its own; the chip at 7000 Hz unless --rate."),
                                  QStringLiteral("LO-HI")};
    const QCommandLineOption swap{QStringLiteral("swap"),
                                  QStringLiteral("What is played for slot A is recorded into slot B and B's into "
                                                 "A (repeatable; the byte log shows the bytes as sent)."),
                                  QStringLiteral("A,B")};
    const QCommandLineOption drop{QStringLiteral("drop"),
                                  QStringLiteral("Slot N stays empty although it is recorded (repeatable)."),
                                  QStringLiteral("N")};
    const QCommandLineOption playTo{QStringLiteral("play-to"),
                                    QStringLiteral("Play slots back on SINK, not on the default output (recording "
                                                   "still hears the default)."),
                                    QStringLiteral("SINK")};
    const QCommandLineOption playChannel{
        QStringLiteral("play-channel"),
        QStringLiteral("Play slots back into channel auxK of the sink alone (0..31), as a mono stream mapped to "
                       "that one position: a cable into one input of a multichannel interface."),
        QStringLiteral("K")};
    // An option built above exists for the parser only once it is in one of these two lists;
    // otherwise parse() rejects it as unknown.
    parser.addOptions(
        {link, log, silent, answer, vanishAfter, dump, deaf, lofi, rate, clockPpm, gain, room, roomNoise, roomSeed, agc,
         band, swap, drop});
    parser.addOptions({playTo, playChannel});

    // parse() only reports a mistake, where process() would print it and end the program itself;
    // this way the caller decides what happens.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // addHelpOption() also brings --help-all, which adds nothing here.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        m_action = Action::Print;
        m_text = parser.helpText();
        return;
    }
    if (parser.isSet(version)) {
        m_action = Action::Print;
        // Name and version are read from QCoreApplication, so they must be set before this object
        // is constructed.
        m_text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                 + QLatin1Char('\n');
        return;
    }
    // parse() skips the first argument as the program's name. What remains is a stray word, such
    // as the 3 in "--deaf 3", since --deaf takes no value.
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    // value() gives an empty string for an option that was left out, and Emulator makes no link
    // for an empty path.
    m_options.link = parser.value(link).toStdString();
    m_options.log = parser.value(log).toStdString();
    // Giving --answer as well is not a mistake: Emulator uses the empty answer whenever silent is
    // set.
    m_options.silent = parser.isSet(silent);
    // From here on, options with a checked value touch their field only when given, so the initial
    // values of Options and Channel stand otherwise.
    if (parser.isSet(answer)) {
        const auto bytes = parseHex(parser.value(answer));
        if (!bytes)
            return refuse(QStringLiteral("--answer wants hex bytes, not \"%1\"").arg(parser.value(answer)));
        m_options.answer = *bytes;
    }
    if (parser.isSet(vanishAfter)) {
        bool ok = false;
        // Emulator counts a byte after answering and logging it, then compares: with 3, the third
        // byte is still answered before the line goes. Hence 1 is the least that makes sense.
        const long n = parser.value(vanishAfter).toLong(&ok);
        if (!ok || n < 1)
            return refuse(QStringLiteral("--vanish-after wants a count of at least 1, not \"%1\"")
                              .arg(parser.value(vanishAfter)));
        m_options.vanishAfter = n;
    }
    if (parser.isSet(dump)) {
        // Emulator reads an empty folder as "no dump", so an empty value would otherwise run and
        // quietly write nothing.
        if (parser.value(dump).isEmpty())
            return refuse(QStringLiteral("--dump wants a folder"));
        m_options.dump = parser.value(dump).toStdString();
    }
    m_options.deaf = parser.isSet(deaf);
    Channel &channel = m_options.channel;
    channel.lofi = parser.isSet(lofi);
    // Without --rate the field is left alone, also with --lofi or --band; the 7000 Hz of the help
    // text is not filled in here.
    if (parser.isSet(rate)) {
        const auto hz = parseNumber(parser.value(rate), Channel::LowestChipRate, Channel::HighestChipRate);
        if (!hz)
            return refuse(QStringLiteral("--rate wants %1..%2 Hz, not \"%3\"")
                              .arg(Channel::LowestChipRate)
                              .arg(Channel::HighestChipRate)
                              .arg(parser.value(rate)));
        // Fractions are accepted and rounded to whole Hz: "7000,6" becomes 7001.
        channel.chipRate = int(std::lround(*hz));
    }
    if (parser.isSet(clockPpm)) {
        const auto ppm = parseNumber(parser.value(clockPpm), -1000, 1000);
        if (!ppm)
            return refuse(QStringLiteral("--clock-ppm wants -1000..1000, not \"%1\"").arg(parser.value(clockPpm)));
        channel.clockPpm = *ppm;
    }
    if (parser.isSet(gain)) {
        const auto db = parseNumber(parser.value(gain), -40, 20);
        if (!db)
            return refuse(QStringLiteral("--gain wants -40..20 dB, not \"%1\"").arg(parser.value(gain)));
        channel.gainDb = *db;
    }
    // Must be set before the two blocks below, which test it. The order on the command line does
    // not matter, as parse() has already read everything: "--room-noise -40 --room" is fine.
    channel.room = parser.isSet(room);
    if (parser.isSet(roomNoise)) {
        const auto db = parseNumber(parser.value(roomNoise), -80, -10);
        if (!db)
            return refuse(QStringLiteral("--room-noise wants -80..-10 dBFS, not \"%1\"").arg(parser.value(roomNoise)));
        // Mouth builds a room only when channel.room is set, so a noise level alone would have no
        // effect; it is refused rather than ignored.
        if (!channel.room)
            return refuse(QStringLiteral("--room-noise is the noise of --room: give both"));
        channel.roomNoiseDb = *db;
    }
    if (parser.isSet(roomSeed)) {
        const auto seed = parseNumber(parser.value(roomSeed), 1, 1000000);
        // parseNumber() lets fractions through, so wholeness is tested here: 2.5 is refused, 3.0
        // is taken as 3. Whole numbers up to a million are exact in a double, so the cast below
        // loses nothing.
        if (!seed || *seed != std::floor(*seed))
            return refuse(QStringLiteral("--room-seed wants a whole number 1..1000000, not \"%1\"").arg(parser.value(roomSeed)));
        if (!channel.room)
            return refuse(QStringLiteral("--room-seed chooses the room of --room: give both"));
        channel.roomSeed = unsigned(*seed);
    }
    channel.agc = parser.isSet(agc);
    if (parser.isSet(band)) {
        // Exactly two parts are needed: "300-3400" gives 300 and 3400, while "300" (one part) and
        // "-300-3400" (three) are refused. The size test also guards the indexing.
        const QStringList parts = parser.value(band).split(QLatin1Char('-'));
        const auto low = parts.size() == 2 ? parseNumber(parts[0], 50, 1000) : std::nullopt;
        const auto high = parts.size() == 2 ? parseNumber(parts[1], 1000, 6000) : std::nullopt;
        // The two ranges meet only at 1000, so the last comparison catches just "1000-1000". It
        // may dereference both because the tests before it have ruled out nullopt.
        if (!low || !high || *low >= *high)
            return refuse(QStringLiteral("--band wants LO-HI, 50..1000 Hz and 1000..6000 Hz, not \"%1\"")
                              .arg(parser.value(band)));
        channel.bandLowHz = *low;
        channel.bandHighHz = *high;
    }
    for (const QString &pair : parser.values(swap)) {
        const QStringList parts = pair.split(QLatin1Char(','));
        const auto a = parts.size() == 2 ? parseSlot(parts[0]) : std::nullopt;
        const auto b = parts.size() == 2 ? parseSlot(parts[1]) : std::nullopt;
        if (!a || !b)
            return refuse(QStringLiteral("--swap wants two slots 0..25 as A,B, not \"%1\"").arg(pair));
        // Both slots are in range by now, so false means a slot paired with itself or already
        // swapped: after "--swap 1,2", "--swap 2,3" is refused.
        if (!m_options.faults.swap(*a, *b))
            return refuse(QStringLiteral("--swap %1: a slot swaps with one other slot, never itself").arg(pair));
    }
    for (const QString &value : parser.values(drop)) {
        const auto slot = parseSlot(value);
        if (!slot)
            return refuse(QStringLiteral("--drop wants a slot 0..25, not \"%1\"").arg(value));
        // The result can be ignored: drop() fails only for a slot out of range, which parseSlot()
        // has excluded.
        m_options.faults.drop(*slot);
    }
    if (parser.isSet(playTo)) {
        // Mouth takes an empty name as the default output, so an empty value would quietly play to
        // the wrong place.
        if (parser.value(playTo).isEmpty())
            return refuse(QStringLiteral("--play-to wants a sink's name"));
        m_options.playTo = parser.value(playTo).toStdString();
    }
    if (parser.isSet(playChannel)) {
        // Mouth adds this number to PulseAudio's AUX0 position, and the aux positions end at
        // AUX31. A negative value means no mapping there, so it must not come from the user.
        const auto k = parseNumber(parser.value(playChannel), 0, 31);
        if (!k || *k != std::floor(*k))
            return refuse(QStringLiteral("--play-channel wants a channel 0..31, not \"%1\"").arg(parser.value(playChannel)));
        m_options.playChannel = int(*k);
    }
    // The whole command line, program name included, which Emulator hands to the dump. It is
    // copied last, so it stays empty after a refusal or a text to print.
    for (const QString &argument : arguments)
        m_options.arguments.push_back(argument.toStdString());
}

// Only records the mistake and does not stop read(); each caller has to return, hence "return
// refuse(...)". Values copied before the mistake stay in m_options.
void EmulatorCommandLine::refuse(const QString &why)
{
    m_action = Action::Refuse;
    m_text = why;
}
