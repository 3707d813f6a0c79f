/*
 * Turns the argument list into a result to act on: a checked request, a help text, a version query
 * or an error message. The work goes through two parsers: the first knows the options of every
 * subcommand and serves to find the subcommand's name, the second is built for that subcommand and
 * refuses options that belong to others. A table of subcommands drives both the help and the
 * choice of options. Values are then checked group by group, and the first thing wrong ends the
 * parse with its message. Nothing is printed and no device is touched here; the caller acts on the
 * returned kind.
 */
#include "CommandLine.h"

#include "ExtraDelay.h"
#include "SoundSlot.h"

#include <QCommandLineParser>

#include <array>
#include <cmath>

namespace {

// One row of the table below. The two flags are read twice in parse(), once to register the
// options and once to fetch their values, so an option that is read has also been registered.
struct Subcommand
{
    const char *name;
    CliCommand command;
    const char *summary; // UTF-8
    // Setting this also makes at least one --port mandatory, since parse() refuses an empty list;
    // the options under the next flag may be left out.
    bool ports;          // takes --port and --answer-timeout
    bool sounds;         // takes --sounds and --delay
    const char *details; // UTF-8, for the subcommand's own --help
};

// The array's size must follow the number of rows: too small does not compile, too large leaves a
// last row with a null name that the help would list as an empty line. Names are read as Latin-1,
// so they have to stay ASCII. The order here is the order in the general help.
constexpr std::array<Subcommand, 7> Subcommands{{
    {"ports", CliCommand::Ports, "последовательные порты системы, по одному в строке", false, false,
     "Имя порта и, если система знает, описание USB-переходника, производитель и серийный номер."},
    {"check", CliCommand::Check, "проверить набор звуков перед записью", false, true,
     "Находки проверки — по одной в строке на stdout; код выхода 3, если они есть."},
    {"record", CliCommand::Record, "записать набор звуков в устройство (в несколько сразу: несколько --port)",
     true, true,
     "Подключается и ждёт ответа устройства, проверяет набор (при находках без --yes не записывает), "
     "записывает все слоты (с --slots — только названные) и отключается. С несколькими --port каждый "
     "байт уходит во все устройства сразу; устройство, которое не ответило или отказало, называется "
     "со своим слотом, остальные записываются дальше. С --repeat — одно устройство (или набор устройств) "
     "за другим до Ctrl+C; с несколькими --port запись начинается, когда ответили все или через "
     "--gang-wait после первого ответа — без тех, кто не ответил. С --verify (одно устройство) после "
     "записи — проверка всех слотов, как в команде verify."},
    {"erase", CliCommand::Erase, "стереть память звуков устройства", true, false,
     "Подключается, стирает память звуков (около 4 с) и отключается."},
    {"test", CliCommand::Test, "проверка записи: устройство играет звук выстрела десять раз", true, false,
     "Подключается, устройство играет записанный звук выстрела десять раз, затем отключается."},
    {"play", CliCommand::Play, "устройство играет один слот", true, false,
     "Подключается, устройство играет записанный в СЛОТ звук, затем отключается."},
    {"verify", CliCommand::Verify, "проверить устройство: послушать каждый слот и сравнить с набором", true, true,
     "Подключается к устройству, оно играет каждый слот, программа слушает звуковой вход "
     "(микрофон у динамика устройства или кабель с его выхода; --input — не вход по умолчанию) и "
     "сравнивает услышанное со звуками набора; по строке на слот, код выхода 4, если хоть в одном "
     "слоте не свой звук. Около 50 с; с --slots — только названные слоты."},
}};

// In seconds. It bounds --gang-wait as well as --answer-timeout, because both go through
// parseSeconds(). The error messages spell out 600 by hand and have to change with it.
constexpr double MaxAnswerTimeoutS = 600;

// An ordinary function, so the parentheses matter: u8("…") is a call that gives a QString, while
// u8"…" would be a C++ literal prefix. Cyrillic text has to come through here, as QLatin1String
// would garble its bytes.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// The match is exact and case-sensitive: "Record" or "rec" finds nothing. The pointer leads into
// the constant table, so it stays valid and nobody frees it; null means no such subcommand.
const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &s : Subcommands) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

// One set of option objects serves both parsers and the later lookups, so a name is spelled once
// and the two passes cannot disagree on whether an option takes a value.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, u8("показать эту справку")};
    QCommandLineOption version{QStringLiteral("version"), u8("показать версию программы")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             u8("без хода работы и пояснений: только ошибки и итог")};
    QCommandLineOption json{QStringLiteral("json"),
                            u8("итог одним объектом JSON на stdout: по порту — исход, по слоту — что отправлено "
                               "и когда началось, находки проверки")};

    // The third argument, the value's name, is what makes an option take a value; without it the
    // option is a plain flag. The default of 3 s told here is CliRequest's initial answerTimeout,
    // written out by hand.
    QCommandLineOption answerTimeout{QStringLiteral("answer-timeout"),
                                     u8("сколько ждать ответа устройства после подключения, с (по умолчанию 3)"),
                                     u8("С")};
    QCommandLineOption sounds{QStringLiteral("sounds"),
                              u8("папка набора звуков (или папка, в которой лежит sounds/); по умолчанию — "
                                 "выбранная в прошлый раз, иначе sounds/ рабочей папки"),
                              u8("ПАПКА")};
    QCommandLineOption delay{QStringLiteral("delay"),
                             u8("задержка при записи, мс (0…1000); по умолчанию — как в прошлый раз в окне"),
                             u8("МС")};
    QCommandLineOption yes{QStringLiteral("yes"), u8("записывать, даже если проверка набора нашла неполадки")};
    QCommandLineOption repeat{QStringLiteral("repeat"),
                              u8("одно устройство за другим: ждать подключения, записать, ждать отключения — "
                                 "до Ctrl+C")};
    QCommandLineOption verify{QStringLiteral("verify"),
                              u8("после записи проверить устройство: послушать каждый слот (одно устройство)")};
    // The default of 5 s repeats CliRequest's initial gangWait and has to be kept equal to it.
    QCommandLineOption gangWait{QStringLiteral("gang-wait"),
                                u8("с --repeat и несколькими --port: сколько ждать остальные устройства после "
                                   "первого ответа, с (по умолчанию 5); кто не ответил — без того"),
                                u8("С")};
    QCommandLineOption bell{QStringLiteral("bell"),
                            u8("с --repeat: звонок терминала, когда устройство готово (никогда во время записи)")};
    QCommandLineOption input{QStringLiteral("input"),
                             u8("звуковой вход, которым слушать устройство (как его называет "
                                "«pactl list sources short»); по умолчанию — вход системы"),
                             u8("ВХОД")};
    QCommandLineOption slots{QStringLiteral("slots"),
                             u8("только эти слоты: номера от 1 до 25 и диапазоны через запятую (3,4,9 или "
                                "3-5,9)"),
                             u8("СЛОТЫ")};

    // The port option says what several of them do in this subcommand;
    // a verify hears one device.
    static QCommandLineOption port(CliCommand command)
    {
        QString text = u8("порт устройства (ttyUSB0, /dev/serial/by-id/…)");
        if (command == CliCommand::Record)
            text += u8("; несколько --port — запись в несколько устройств сразу");
        else if (command != CliCommand::Verify)
            text += u8("; несколько --port — во все устройства сразу");
        return {QStringLiteral("port"), text, u8("ПОРТ")};
    }

    // Every option any subcommand knows, so the first look can tell an
    // option's value from the subcommand's name.
    QList<QCommandLineOption> all() const
    {
        // A new option has to be listed here as well as registered in parse(): left out, the first
        // look would refuse it as unknown before its subcommand's parser saw it. The port's Record
        // wording is of no account, since this list is not used to print help.
        return {help,  version, quiet,  json,  port(CliCommand::Record), answerTimeout, sounds, delay, yes,
                repeat, verify, input, slots, gangWait, bell};
    }
};

QString mainDescription()
{
    QString text = u8("Загрузка набора звуков в оборудование лазертага из командной строки: в одно устройство, "
                      "в несколько сразу (несколько --port, звук с одного выхода через разветвитель) или в "
                      "одно за другим (--repeat).\n\nКоманды:\n");
    // Names are padded to 7 characters, so "ports" gets two spaces and "record" one before the
    // gap. A longer name is not cut but pushes its summary out of the column. Both texts go into
    // one arg() call, so a percent sign in a name would not be taken for a placeholder.
    for (const Subcommand &s : Subcommands)
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(s.name).leftJustified(7), u8(s.summary));
    text += u8("\nПараметры команды: soundsetup-cli КОМАНДА --help\n\n");
    text += CommandLine::exitCodesText();
    return text;
}

// The request in the result is a default one and means nothing; the text is what the operator gets
// to read.
CommandLine::Parsed error(const QString &text)
{
    return {CommandLine::Parsed::Kind::Error, text, {}};
}

// What the parser found wrong, in the operator's words where they can be
// told apart.
QString parserError(const QCommandLineParser &parser)
{
    // Qt reads a single dash as a run of one-letter options, so the mistyped -port is reported by
    // its first unknown letter, as -p, and "play -5" as the unknown option -5. When no option is
    // unknown, for example when a value is missing after --port, Qt's own text is returned.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.first();
        return u8("неизвестный параметр %1").arg(name.size() == 1 ? QLatin1Char('-') + name : QLatin1String("--") + name);
    }
    return parser.errorText();
}

// Whole milliseconds, both bounds included; "1.5", an empty text or a negative number gives none.
// The upper bound comes from ExtraDelay.h, while the help and the error message write 1000 out.
std::optional<int> parseDelay(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > MaxExtraDelayMs)
        return std::nullopt;
    return value;
}

// Taken by value because replace() changes the string in place. A decimal comma is accepted: "2,5"
// becomes 2.5 and gives 2500 ms, and "1,000" is one second, not a thousand. The rest is rounded to
// the nearest millisecond, so 1.2346 gives 1235.
std::optional<std::chrono::milliseconds> parseSeconds(QString text)
{
    bool ok = false;
    const double seconds = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxAnswerTimeoutS)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

// Shown in the general help and in each subcommand's own. The last line makes the numbering a
// ranking: if a device failed (1) and a slot also sounded wrong (4), the text promises 1, so a new
// code's number also sets its precedence.
QString CommandLine::exitCodesText()
{
    return u8("Коды выхода:\n"
              "  0    всё в порядке\n"
              "  1    отказ устройства: нет ответа, ошибка записи, устройство отключено; нет звукового выхода "
              "или входа, или он пропал посреди работы\n"
              "  2    ошибка в командной строке\n"
              "  3    запись не начата: проверка нашла неполадки в наборе (--yes — записать всё равно)\n"
              "  4    проверка устройства услышала слот не со своим звуком (verify, record --verify)\n"
              "  128+N  остановлено сигналом N посреди работы (130 — Ctrl+C, 143 — SIGTERM)\n"
              "Если подходят несколько кодов, возвращается меньший.");
}

CommandLine::Parsed CommandLine::parse(const QStringList &arguments)
{
    const Options o;

    // First look: which subcommand, if any.
    QCommandLineParser first;
    // Knowing every option matters when options come first: in "--port ttyUSB0 record", a parser
    // that did not know --port takes a value could not tell that ttyUSB0 is not the subcommand.
    first.addOptions(o.all());
    // parse() rather than process(), which would print and end the program by itself; this way
    // errors come back to the caller as a result.
    if (!first.parse(arguments))
        return error(parserError(first));
    const QStringList positional = first.positionalArguments();
    const Subcommand *sub = positional.isEmpty() ? nullptr : findSubcommand(positional.first());

    // With no subcommand, or an unknown one, this parser gets just the four common options and the
    // general description.
    QCommandLineParser parser;
    parser.setApplicationDescription(sub ? u8(sub->summary) + QLatin1String(".\n") + u8(sub->details)
                                               + QLatin1String("\n\n") + exitCodesText()
                                         : mainDescription());
    parser.addOption(o.help);
    parser.addOption(o.version);
    parser.addOption(o.quiet);
    parser.addOption(o.json);
    // Made once and kept, as the same object is registered below and later used to fetch the
    // values. Without a subcommand it is not registered, so the Record fallback has no effect.
    const QCommandLineOption port = Options::port(sub ? sub->command : CliCommand::Record);
    if (sub && sub->ports) {
        parser.addOption(port);
        parser.addOption(o.answerTimeout);
    }
    if (sub && sub->sounds) {
        parser.addOption(o.sounds);
        parser.addOption(o.delay);
    }
    if (sub && sub->command == CliCommand::Record) {
        parser.addOption(o.yes);
        parser.addOption(o.repeat);
        parser.addOption(o.verify);
        parser.addOption(o.gangWait);
        parser.addOption(o.bell);
    }
    if (sub && (sub->command == CliCommand::Record || sub->command == CliCommand::Verify)) {
        parser.addOption(o.input);
        parser.addOption(o.slots);
    }
    // Positional arguments declared here shape the help text; Qt does not check their number. That
    // is why the count is checked by hand further down.
    if (sub) {
        parser.addPositionalArgument(QLatin1String(sub->name), u8("команда"));
        if (sub->command == CliCommand::Play)
            parser.addPositionalArgument(u8("СЛОТ"), u8("номер слота, 1…25"));
    } else {
        // This list is written by hand and does not follow the table: a new subcommand has to be
        // added here too.
        parser.addPositionalArgument(u8("КОМАНДА"), u8("ports, check, record, erase, test, play или verify"));
    }

    // An option of another subcommand fails here: "ports --delay 5" passes the first look, then is
    // refused because ports did not register --delay.
    if (!parser.parse(arguments))
        return error(parserError(parser));
    // Help and version come before any check of the command or its values, so a bare --help, or
    // "record --help" without a --port, gets its text and not an error.
    if (parser.isSet(o.help))
        return {Parsed::Kind::Help, parser.helpText(), {}};
    if (parser.isSet(o.version))
        return {Parsed::Kind::Version, {}, {}};
    if (positional.isEmpty())
        return error(u8("не указана команда"));
    if (!sub)
        return error(u8("неизвестная команда %1").arg(positional.first()));

    CliRequest request;
    request.command = sub->command;
    request.quiet = parser.isSet(o.quiet);
    request.json = parser.isSet(o.json);

    // The first positional is the subcommand's own name: "play 7" leaves just "7". Both passes see
    // the same positionals, since an option that got this far takes a value in both or in neither.
    const QStringList rest = parser.positionalArguments().mid(1);
    if (sub->command == CliCommand::Play) {
        if (rest.size() != 1)
            return error(u8("play: укажите один номер слота (1…25)"));
        bool ok = false;
        const int slot = rest.first().toInt(&ok);
        // Slots are numbered from 1 and SlotCount itself is excluded. The 25 in the messages is
        // written by hand.
        if (!ok || slot < 1 || slot >= SlotCount)
            return error(u8("play: нет слота «%1»: номер слота от 1 до 25").arg(rest.first()));
        request.slot = slot;
    } else if (!rest.isEmpty()) {
        return error(u8("лишний аргумент %1").arg(rest.first()));
    }

    if (sub->ports) {
        request.ports = parser.values(port);
        if (request.ports.isEmpty())
            return error(u8("%1: укажите порт устройства: --port ПОРТ").arg(QLatin1String(sub->name)));
        for (int i = 0; i < request.ports.size(); ++i) {
            // indexOf() gives the first place of a name, so a later copy differs from its own
            // index: with ttyUSB0, ttyUSB1, ttyUSB0 the third entry finds 0 instead of 2 and is
            // refused. Names are compared as typed.
            if (request.ports.indexOf(request.ports[i]) != i)
                return error(u8("порт %1 указан дважды").arg(request.ports[i]));
        }
        if (parser.isSet(o.answerTimeout)) {
            const auto timeout = parseSeconds(parser.value(o.answerTimeout));
            if (!timeout)
                return error(u8("--answer-timeout: нужно число секунд больше 0 и не больше 600, а не «%1»")
                                 .arg(parser.value(o.answerTimeout)));
            request.answerTimeout = *timeout;
        }
    }
    if (sub->sounds) {
        request.sounds = parser.value(o.sounds);
        if (parser.isSet(o.delay)) {
            request.delayMs = parseDelay(parser.value(o.delay));
            // Tests whether there is a value, not whether it is zero: --delay 0 is a valid request
            // and differs from leaving the option out, which keeps the field empty.
            if (!request.delayMs)
                return error(u8("--delay: нужно целое число миллисекунд от 0 до 1000, а не «%1»")
                                 .arg(parser.value(o.delay)));
        }
    }
    if (sub->command == CliCommand::Record) {
        request.yes = parser.isSet(o.yes);
        request.repeat = parser.isSet(o.repeat);
        request.verify = parser.isSet(o.verify);
        request.bell = parser.isSet(o.bell);
        // Options that would have no effect are refused, not ignored, so the operator learns of
        // the misunderstanding before anything is recorded. The same goes for --gang-wait and
        // --input.
        if (request.bell && !request.repeat)
            return error(u8("record: --bell нужен только с --repeat"));
        if (parser.isSet(o.gangWait)) {
            if (!request.repeat)
                return error(u8("record: --gang-wait нужен только с --repeat"));
            const auto wait = parseSeconds(parser.value(o.gangWait));
            if (!wait)
                return error(u8("--gang-wait: нужно число секунд больше 0 и не больше 600, а не «%1»")
                                 .arg(parser.value(o.gangWait)));
            request.gangWait = *wait;
        }
    }
    // From here on the verify command and record --verify share one path. It has to come after the
    // Record block, which fills the same field from the option.
    if (sub->command == CliCommand::Verify)
        request.verify = true;
    if (request.verify) {
        // One input hears one device.
        if (request.ports.size() > 1)
            return error(u8("%1: проверка слушает одно устройство: укажите один --port")
                             .arg(sub->command == CliCommand::Verify ? QStringLiteral("verify")
                                                                     : QStringLiteral("record --verify")));
        // Only record can set repeat, so the message may name it outright.
        if (request.repeat)
            return error(u8("record: --verify и --repeat вместе не работают"));
        // request.verify can be true just for record and verify, and both registered --input, so
        // the lookup is valid. Without the option the text is empty, which stands for the default
        // input.
        request.input = parser.value(o.input);
    } else if (sub->command == CliCommand::Record && parser.isSet(o.input)) {
        return error(u8("record: --input нужен только с --verify"));
    }
    if ((sub->command == CliCommand::Record || sub->command == CliCommand::Verify) && parser.isSet(o.slots)) {
        // Filled by SlotSelection::parse() with the reason for a refusal, for the message below.
        // Without --slots this block is skipped and the field stays empty, meaning every slot.
        QString why;
        // Given twice, the lists add up: a slot in both is named twice.
        request.slots = SlotSelection::parse(parser.values(o.slots).join(QLatin1Char(',')), why);
        if (!request.slots)
            return error(u8("--slots: %1").arg(why));
    }
    return {Parsed::Kind::Run, {}, request};
}
