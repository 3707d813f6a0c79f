/*
 * Turns the program's arguments into a checked CliRequest, or into the help, a version request or
 * an error text. The Subcommands table says what each subcommand is called and which option groups
 * it takes. parse() reads the arguments twice: once knowing every option, just to find the
 * subcommand, then again with that subcommand's options alone, so that an option foreign to it is
 * refused as unknown. After that the values are checked group by group, and the first fault ends
 * the parse. The request is handed out only when every check has passed.
 */
#include "CliCommandLine.h"

#include "ExtraDelay.h"
#include "Journal.h"
#include "PortIdentity.h"
#include "SoundSlot.h"

#include <QCommandLineParser>

#include <array>
#include <cmath>

namespace {

// One row feeds the lookup, the command list in the main help and the subcommand's own help. The
// two flags cover just the shared options; the rest are picked by command in parse(), so a new row
// may need changes there as well.
struct Subcommand
{
    // Plain ASCII: it is compared and printed as Latin-1, unlike the two UTF-8 texts.
    const char *name;
    CliCommand command;
    const char *summary; // UTF-8
    bool ports;          // takes --port and --answer-timeout
    bool sounds;         // takes --sounds and --delay
    const char *details; // UTF-8, for the subcommand's own --help
};

// The count is written out: one row more does not compile until it is raised, while a count too
// high would leave rows with null texts. The hint for a missing command at the end of parse()'s
// positional arguments lists the names by hand and has to follow this table.
constexpr std::array<Subcommand, 10> Subcommands{{
    {"ports", CliCommand::Ports, "последовательные порты системы, по одному в строке", false, false,
     "Имя порта и, если система знает, описание USB-переходника, производитель и серийный номер."},
    {"check", CliCommand::Check, "проверить набор звуков перед записью", false, true,
     "Находки проверки — по одной в строке на stdout; код выхода 3, если из-за них record без --yes "
     "не станет записывать (то, что только к сведению, например имя файла в другом регистре, — не в счёт)."},
    {"record", CliCommand::Record, "записать набор звуков в устройство (в несколько сразу: несколько --port)",
     true, true,
     "Подключается и ждёт ответа устройства, проверяет набор (при находках без --yes не записывает), "
     "записывает все слоты (с --slots — только названные) и отключается. С несколькими --port каждый "
     "байт уходит во все устройства сразу; устройство, которое не ответило или отказало, называется "
     "со своим слотом, остальные записываются дальше. С --repeat — одно устройство (или набор устройств) "
     "за другим до Ctrl+C; с несколькими --port запись начинается, когда ответили все или через "
     "--gang-wait после первого ответа — без тех, кто не ответил. С --verify после записи — проверка "
     "всех слотов, как в команде verify, устройство за устройством (с --at-once — все сразу, каждое на своём "
     "канале входа; тогда и с --repeat: набор записан, проверен, и подключается следующий)."},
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
     "слоте не свой звук. Около 50 с на устройство; с --slots — только названные слоты. С несколькими "
     "--port устройства проверяются по очереди: играет одно, остальные молчат, так что их выходы могут "
     "сходиться на один вход (через микшер или один микрофон у стола). С --at-once выход каждого устройства "
     "идёт на свой канал входа (стерео линейный вход — два устройства, аудиоинтерфейс с четырьмя входами — "
     "четыре), и все играют каждый слот сразу; какое устройство на каком входе, программа сначала находит сама."},
    {"fit", CliCommand::Fit, "подогнать звук под слот: из любого звукового файла — WAV для записи", false, true,
     "fit СЛОТ ФАЙЛ: звук из ФАЙЛА (WAV, FLAC, MP3, Ogg, Opus, AIFF …) подгоняется под слот и "
     "записывается в набор под точным именем слота: тишина в начале и в конце срезается, звук, "
     "не помещающийся в окно записи, затухает к его концу (--stretch: ускоряется без смены высоты "
     "до 1,5 раза, остаток затухает), громкость приводится к общей (EBU R128, -18 LUFS), пики — не "
     "выше -1 дБTP; 16 бит, моно. Источник и заменённые файлы сохраняются в исходники/ папки "
     "набора. fit СЛОТ без ФАЙЛА подгоняет заново из сохранённого источника (или из файла слота). "
     "fit --all подгоняет каждый слот, в котором проверка нашла то, что подгонка исправляет "
     "(слишком длинный, очень тихий, перегружен, задержка срежет начало). Код выхода — как у check "
     "для набора после подгонки; 1 — не удалось записать; 2 — ФАЙЛ не звук."},
    {"pack", CliCommand::Pack, "упаковать набор звуков в один файл .zip", false, true,
     "pack АРХИВ.zip: файлы набора (и исходники подгонки) — в один архив; soundsetup и "
     "soundsetup-cli открывают его как набор: --sounds АРХИВ.zip (только для чтения)."},
    {"journal", CliCommand::Journal, "журнал работ: что, когда и каким набором сделано с каждым устройством", false,
     false,
     "По строке на работу (запись, стирание, проверка) с каждым устройством, старые первыми: время, "
     "команда, порт, итог. Журнал ведут и окно, и командная строка; --json — все поля."},
}};

// Caps --gang-wait as well, since both go through parseSeconds(). The 600 is repeated in both
// error texts.
constexpr double MaxAnswerTimeoutS = 600;
// Quieter than this and a fitted sound drowns in the device's hiss; louder
// and every sound is squashed flat under the peak ceiling.
constexpr double MinLoudnessLufs = -40;
// Both limits are allowed values themselves, and both are repeated in the option's help and in its
// error text.
constexpr double MaxLoudnessLufs = -6;

// The texts here are Cyrillic in UTF-8; read as Latin-1 they would come out garbled.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// The match is exact, letter case included: "record" is found, "Record" is not. The pointer leads
// into the constant table, so it stays good for the whole run; null means no such subcommand.
const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &s : Subcommands) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

// The options are built once per parse and shared by both parsers. One added here must also go
// into all(), or the first look refuses it as unknown, and into parse() for the subcommands that
// take it.
struct Options
{
    // Help and version are ordinary flags rather than the parser's built-in ones, so parse() can
    // return them as a kind of result and leave the printing to its caller.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, u8("показать эту справку")};
    QCommandLineOption version{QStringLiteral("version"), u8("показать версию программы")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             u8("без хода работы и пояснений: только ошибки и итог")};
    QCommandLineOption json{QStringLiteral("json"),
                            u8("итог одним объектом JSON на stdout: по порту — исход, по слоту — что отправлено "
                               "и когда началось, находки проверки")};

    // The last string names the value in the help, and having one is what makes the option take a
    // value. Options without it are plain flags.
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
                              u8("после записи проверить устройство: послушать каждый слот (несколько — по "
                                 "очереди)")};
    QCommandLineOption atOnce{QStringLiteral("at-once"),
                              u8("с несколькими --port: проверять устройства сразу, каждое на своём канале входа "
                                 "(стерео линейный вход — два, аудиоинтерфейс с четырьмя входами — четыре); какое "
                                 "устройство на каком входе, программа находит сама")};
    QCommandLineOption journal{QStringLiteral("journal"),
                               u8("файл журнала работ (по умолчанию $XDG_STATE_HOME/soundsetup/journal.jsonl, "
                                  "то есть ~/.local/state/soundsetup/journal.jsonl)"),
                               u8("ФАЙЛ")};
    QCommandLineOption noJournal{QStringLiteral("no-journal"), u8("не вести журнал работ")};
    QCommandLineOption jsonLines{QStringLiteral("json-lines"),
                                 u8("итог каждого устройства строкой JSON на stdout, как только оно готово "
                                    "(с --repeat — по ходу смены); те же поля, что в журнале")};
    QCommandLineOption since{QStringLiteral("since"),
                             u8("только работы с этого дня (ГГГГ-ММ-ДД) или с этого момента (ГГГГ-ММ-ДДTЧЧ:ММ)"),
                             u8("ДАТА")};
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
    // The 25 here, as in the other texts, is typed by hand, while the checks use SlotCount: change
    // them together.
    QCommandLineOption slots{QStringLiteral("slots"),
                             u8("только эти слоты: номера от 1 до 25 и диапазоны через запятую (3,4,9 или "
                                "3-5,9)"),
                             u8("СЛОТЫ")};
    QCommandLineOption allSlots{QStringLiteral("all"),
                           u8("подогнать каждый слот, в котором проверка нашла то, что подгонка исправляет")};
    QCommandLineOption stretch{QStringLiteral("stretch"),
                               u8("длинный звук ускорить без смены высоты (до 1,5 раза), остаток — затуханием")};
    // Fading is what happens without --stretch anyway, so this flag never reaches the request; it
    // is only checked against --stretch.
    QCommandLineOption fade{QStringLiteral("fade"), u8("длинный звук — затуханием к концу окна записи (так и без него)")};
    QCommandLineOption loudness{QStringLiteral("loudness"),
                                u8("громкость подогнанного звука, LUFS (от -40 до -6; по умолчанию -18)"),
                                u8("LUFS")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"), u8("только сказать, что изменится: ничего не записывать")};
    QCommandLineOption to{QStringLiteral("to"),
                          u8("куда записать подогнанный набор, если его нельзя менять на месте (набор из .zip): "
                             "новая папка или АРХИВ.zip"),
                          u8("ПАПКА")};
    QCommandLineOption force{QStringLiteral("force"),
                             u8("заменить файл архива, если он уже есть (новый пишется рядом и встаёт на его "
                                "место, только когда записан целиком)")};

    // The port option says what several of them do in this subcommand.
    static QCommandLineOption port(CliCommand command)
    {
        const char *several = command == CliCommand::Verify ? "проверка устройств по очереди"
            : command == CliCommand::Record                 ? "запись в несколько устройств сразу"
                                                            : "во все устройства сразу";
        return {QStringLiteral("port"),
                u8("порт устройства (ttyUSB0, /dev/serial/by-id/…); несколько --port — ") + u8(several),
                u8("ПОРТ")};
    }

    // Every option any subcommand knows, so the first look can tell an
    // option's value from the subcommand's name.
    QList<QCommandLineOption> all() const
    {
        // The port's wording does not matter here, as the first parser prints no help. What counts
        // is that it takes a value.
        return {help,      version,  quiet,  json,    port(CliCommand::Record), answerTimeout, sounds,
                delay,     yes,      repeat, verify,  atOnce, input,  slots,    gangWait,  bell,    allSlots,
                stretch,   fade,     loudness, dryRun, to,   force,    journal,  noJournal, jsonLines, since};
    }
};

// Names are padded to 7 characters, the length of "journal", the longest one, so the summaries
// line up: "fit" gets four spaces and then the two of the gap. A longer name would push its own
// summary out of the column.
QString mainDescription()
{
    QString text = u8("Загрузка набора звуков в оборудование лазертага из командной строки: в одно устройство, "
                      "в несколько сразу (несколько --port, звук с одного выхода через разветвитель) или в "
                      "одно за другим (--repeat).\n\nКоманды:\n");
    for (const Subcommand &s : Subcommands)
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(s.name).leftJustified(7), u8(s.summary));
    text += u8("\nПараметры команды: soundsetup-cli КОМАНДА --help\n\n");
    text += CliCommandLine::exitCodesText();
    return text;
}

// The request in an error is an empty one, so a caller has to look at the kind before using it.
CliCommandLine::Parsed error(const QString &text)
{
    return {CliCommandLine::Parsed::Kind::Error, text, {}};
}

// What the parser found wrong, in the operator's words where they can be
// told apart.
QString parserError(const QCommandLineParser &parser)
{
    // Only the first unknown option is named, with the dashes its length calls for: "x" becomes
    // "-x" and "foo" becomes "--foo". Other faults, such as a missing value, keep the parser's own
    // text.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.first();
        return u8("неизвестный параметр %1").arg(name.size() == 1 ? QLatin1Char('-') + name : QLatin1String("--") + name);
    }
    return parser.errorText();
}

// A slot by its number or by its file's name ("02_fire", "02_fire.wav",
// any letter case).
std::optional<int> slotNamed(const QString &text)
{
    // A text that reads as a number is settled as one: out of range it gives nothing and is not
    // tried as a file name. Slot 0 is refused too, as the operator's slots start at 1.
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number >= 1 && number < SlotCount ? std::optional<int>(number) : std::nullopt;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        // Only the part after the last backslash counts, and then also that part up to its first
        // dot, so "02_FIRE" and "02_fire.wav" both match a file called 02_fire.wav.
        const QString name = slot.fileName().section(QLatin1Char('\\'), -1);
        if (text.compare(name, Qt::CaseInsensitive) == 0 || text.compare(name.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) == 0)
            return slot.Index;
    }
    return std::nullopt;
}

// Whole milliseconds only, both ends included: "0" and " 150 " pass, "12.5" and "-1" give nothing.
std::optional<int> parseDelay(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > MaxExtraDelayMs)
        return std::nullopt;
    return value;
}

// A day (from its midnight) or a moment, local time unless it says its offset.
QDateTime parseSince(const QString &text)
{
    // The length check tells a bare day, ten characters, from a day with a time after it, which
    // must keep its time instead of falling back to midnight. A text that is neither comes back as
    // an invalid moment, which the caller has to check for.
    const QString trimmed = text.trimmed();
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    if (day.isValid() && trimmed.size() == 10)
        return day.startOfDay();
    return QDateTime::fromString(trimmed, Qt::ISODate);
}

// Whether a subcommand leaves a line in the journal.
bool journalled(CliCommand command)
{
    return command == CliCommand::Record || command == CliCommand::Erase || command == CliCommand::Verify;
}

// Seconds as typed, with a decimal comma or point: "2,5" gives 2500 ms. Nothing comes back for
// zero, a negative number or more than MaxAnswerTimeoutS; that limit itself is allowed. The text
// is taken by value because replace() changes it in place.
std::optional<std::chrono::milliseconds> parseSeconds(QString text)
{
    bool ok = false;
    const double seconds = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxAnswerTimeoutS)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

// Shown in the main help and in that of each subcommand. The numbers are typed by hand, so they
// must be kept in step with the codes the program really returns.
QString CliCommandLine::exitCodesText()
{
    return u8("Коды выхода:\n"
              "  0    всё в порядке\n"
              "  1    отказ устройства: нет ответа, ошибка записи, устройство отключено; нет звукового выхода "
              "или входа, или он пропал посреди работы; fit, pack: не удалось записать файл\n"
              "  2    ошибка в командной строке (также: папки --sounds нет или в ней нет файлов набора)\n"
              "  3    запись не начата: проверка нашла неполадки в наборе (--yes — записать всё равно); "
              "check, fit: в наборе есть неполадки;\n"
              "       папки набора нет или в ней нет его файлов (--yes не поможет)\n"
              "  4    проверка устройства услышала слот не со своим звуком (verify, record --verify)\n"
              "  128+N  остановлено сигналом N посреди работы (130 — Ctrl+C, 143 — SIGTERM)\n"
              "Если подходят несколько кодов, возвращается меньший.");
}

// The list must start with the program's name, as QCommandLineParser skips its first entry.
// Nothing is printed and the program is not ended here: each outcome goes back as a Parsed.
CliCommandLine::Parsed CliCommandLine::parse(const QStringList &arguments)
{
    const Options o;

    // First look: which subcommand, if any.
    QCommandLineParser first;
    // With every option known, values are not mistaken for the subcommand: in "--port ttyUSB0
    // record" the first positional argument is "record", not "ttyUSB0". An option that no
    // subcommand has already ends the parse here, even next to --help.
    first.addOptions(o.all());
    if (!first.parse(arguments))
        return error(parserError(first));
    const QStringList positional = first.positionalArguments();
    // Null both for no name and for an unknown one. Either way the parse goes on, so that --help
    // and --version can still be answered, and everything up to the two checks below must allow
    // for null.
    const Subcommand *sub = positional.isEmpty() ? nullptr : findSubcommand(positional.first());

    QCommandLineParser parser;
    parser.setApplicationDescription(sub ? u8(sub->summary) + QLatin1String(".\n") + u8(sub->details)
                                               + QLatin1String("\n\n") + exitCodesText()
                                         : mainDescription());
    parser.addOption(o.help);
    parser.addOption(o.version);
    parser.addOption(o.quiet);
    parser.addOption(o.json);
    // Made outside the condition because its values are asked for again further down with this
    // same option.
    const QCommandLineOption port = Options::port(sub ? sub->command : CliCommand::Record);
    if (sub && sub->ports) {
        parser.addOption(port);
        parser.addOption(o.answerTimeout);
    }
    if (sub && sub->sounds) {
        parser.addOption(o.sounds);
        // pack copies files as they are and plays or records nothing, so a delay has no meaning
        // for it and --delay is refused as unknown.
        if (sub->command != CliCommand::Pack)
            parser.addOption(o.delay);
    }
    if (sub && sub->command == CliCommand::Fit) {
        parser.addOption(o.allSlots);
        parser.addOption(o.stretch);
        parser.addOption(o.fade);
        parser.addOption(o.loudness);
        parser.addOption(o.dryRun);
        parser.addOption(o.to);
    }
    if (sub && (sub->command == CliCommand::Fit || sub->command == CliCommand::Pack))
        parser.addOption(o.force);
    if (sub && sub->command == CliCommand::Record) {
        parser.addOption(o.yes);
        parser.addOption(o.repeat);
        parser.addOption(o.verify);
        parser.addOption(o.gangWait);
        parser.addOption(o.bell);
    }
    // verify gets no --verify option: its flag is set in the request below instead.
    if (sub && (sub->command == CliCommand::Record || sub->command == CliCommand::Verify)) {
        parser.addOption(o.input);
        parser.addOption(o.slots);
        parser.addOption(o.atOnce);
    }
    // The subcommand that reads the journal needs the path as much as those that write it, but not
    // the options on how to write.
    if (sub && (journalled(sub->command) || sub->command == CliCommand::Journal))
        parser.addOption(o.journal);
    if (sub && journalled(sub->command)) {
        parser.addOption(o.noJournal);
        parser.addOption(o.jsonLines);
    }
    if (sub && sub->command == CliCommand::Journal)
        parser.addOption(o.since);
    // These declarations only shape the usage text. The parser does not enforce their number, so
    // the counts are checked by hand below.
    if (sub) {
        parser.addPositionalArgument(QLatin1String(sub->name), u8("команда"));
        if (sub->command == CliCommand::Play)
            parser.addPositionalArgument(u8("СЛОТ"), u8("номер слота, 1…25"));
        if (sub->command == CliCommand::Fit) {
            // The two syntax strings are printed side by side, so their brackets close only
            // together: "[СЛОТ [ФАЙЛ]]", a file only with a slot, and neither with --all.
            parser.addPositionalArgument(u8("СЛОТ"), u8("номер слота (1…25) или имя его файла (02_fire); не с --all"),
                                         u8("[СЛОТ"));
            parser.addPositionalArgument(u8("ФАЙЛ"), u8("звук для слота; без него — заново из исходника"), u8("[ФАЙЛ]]"));
        }
        if (sub->command == CliCommand::Pack)
            parser.addPositionalArgument(u8("АРХИВ.zip"), u8("файл, в который упаковать набор"));
    } else {
        parser.addPositionalArgument(u8("КОМАНДА"),
                                     u8("ports, check, record, erase, test, play, verify, fit, pack или journal"));
    }

    if (!parser.parse(arguments))
        return error(parserError(parser));
    // Answered before the subcommand is required, so a lone --help works, and before any value is
    // checked, so help is still given for a command line with, say, a bad slot number.
    if (parser.isSet(o.help))
        return {Parsed::Kind::Help, parser.helpText(), {}};
    if (parser.isSet(o.version))
        return {Parsed::Kind::Version, {}, {}};
    if (positional.isEmpty())
        return error(u8("не указана команда"));
    if (!sub)
        return error(u8("неизвестная команда %1").arg(positional.first()));

    // Options that were not given leave the request's fields at their defaults, which is why many
    // values below are set only under isSet().
    CliRequest request;
    request.command = sub->command;
    request.quiet = parser.isSet(o.quiet);
    request.json = parser.isSet(o.json);

    // Drops the subcommand's own name, leaving just its arguments.
    const QStringList rest = parser.positionalArguments().mid(1);
    if (sub->command == CliCommand::Play) {
        if (rest.size() != 1)
            return error(u8("play: укажите один номер слота (1…25)"));
        bool ok = false;
        // Only a number will do here, unlike in fit, which takes a file name as well. A slot equal
        // to SlotCount is already one too many.
        const int slot = rest.first().toInt(&ok);
        if (!ok || slot < 1 || slot >= SlotCount)
            return error(u8("play: нет слота «%1»: номер слота от 1 до 25").arg(rest.first()));
        request.slot = slot;
    } else if (sub->command == CliCommand::Fit) {
        request.fitAll = parser.isSet(o.allSlots);
        // With --all, a slot or file would contradict it, so it is refused instead of being
        // quietly ignored.
        if (request.fitAll && !rest.isEmpty())
            return error(u8("fit --all: слот и файл не нужны, подгоняются все слоты, где это исправит неполадки"));
        if (!request.fitAll) {
            if (rest.isEmpty() || rest.size() > 2)
                return error(u8("fit: укажите слот и звук для него (fit СЛОТ ФАЙЛ) или --all"));
            const std::optional<int> slot = slotNamed(rest.first());
            if (!slot)
                return error(u8("fit: нет слота «%1»: номер слота от 1 до 25 или имя его файла").arg(rest.first()));
            request.slot = *slot;
            // An empty source stands for no file given, when fit works from the kept source or
            // from the slot's own file.
            request.source = rest.size() == 2 ? rest.at(1) : QString();
        }
        // Neither flag means fading, so from here on request.stretch alone carries the choice.
        if (parser.isSet(o.stretch) && parser.isSet(o.fade))
            return error(u8("fit: --stretch и --fade вместе не работают: выберите одно"));
        request.stretch = parser.isSet(o.stretch);
        request.dryRun = parser.isSet(o.dryRun);
        // Empty when --to was not given.
        request.target = parser.value(o.to);
        request.force = parser.isSet(o.force);
        if (parser.isSet(o.loudness)) {
            bool ok = false;
            // A decimal comma and the typographic minus sign, as pasted from a text, are accepted:
            // "−18,5" is read as -18.5. As with the seconds, "nan" has to be caught by the check
            // for a finite number, since no comparison would stop it.
            const double lufs = parser.value(o.loudness).trimmed().replace(QLatin1Char(','), QLatin1Char('.'))
                                    .replace(QChar(0x2212), QLatin1Char('-')).toDouble(&ok);
            if (!ok || !std::isfinite(lufs) || lufs < MinLoudnessLufs || lufs > MaxLoudnessLufs)
                return error(u8("--loudness: нужно число LUFS от -40 до -6, а не «%1»").arg(parser.value(o.loudness)));
            request.loudness = lufs;
        }
    } else if (sub->command == CliCommand::Pack) {
        if (rest.size() != 1)
            return error(u8("pack: укажите один файл архива: pack АРХИВ.zip"));
        if (!rest.first().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            return error(u8("pack: архив набора — файл .zip, а не «%1»").arg(rest.first()));
        // The same field that fit fills from --to; here it is the archive itself and is never
        // empty, as the name has to end in .zip.
        request.target = rest.first();
        request.force = parser.isSet(o.force);
    } else if (!rest.isEmpty()) {
        // Reached by the subcommands that take no arguments, so "erase 5" is refused instead of
        // erasing with the 5 ignored.
        return error(u8("лишний аргумент %1").arg(rest.first()));
    }

    if (sub->ports) {
        request.ports = parser.values(port);
        if (request.ports.isEmpty())
            return error(u8("%1: укажите порт устройства: --port ПОРТ").arg(QLatin1String(sub->name)));
        // Two names of one device (a by-id link and its ttyUSB, a symlink)
        // would send it every byte twice.
        QStringList devices;
        // The same text given twice gets the short message. Otherwise the device behind the name
        // is compared: with keys A, B, A, the third is first found at position 0 and not at 2, so
        // the error names ports 0 and 2. A new device is found at its own position. Both lists
        // grow in step, so a position means the same port in each.
        for (int i = 0; i < request.ports.size(); ++i) {
            if (request.ports.indexOf(request.ports[i]) != i)
                return error(u8("порт %1 указан дважды").arg(request.ports[i]));
            devices << PortIdentity::deviceKey(request.ports[i]);
            const qsizetype first = devices.indexOf(devices.last());
            if (first != i)
                return error(u8("порт %1 указан дважды: %2 — то же устройство")
                                 .arg(request.ports[first], request.ports[i]));
        }
        if (parser.isSet(o.answerTimeout)) {
            const auto timeout = parseSeconds(parser.value(o.answerTimeout));
            if (!timeout)
                return error(u8("--answer-timeout: нужно число секунд больше 0 и не больше 600, а не «%1»")
                                 .arg(parser.value(o.answerTimeout)));
            // Without the option the request keeps its default timeout.
            request.answerTimeout = *timeout;
        }
    }
    if (sub->sounds) {
        request.sounds = parser.value(o.sounds);
        // pack has no delay: asking the parser of it would only warn.
        if (sub->command != CliCommand::Pack && parser.isSet(o.delay)) {
            // An unset delay and a delay of 0 stay apart: the test below asks whether there is a
            // value, not whether it is zero, so "--delay 0" passes.
            request.delayMs = parseDelay(parser.value(o.delay));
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
        // The bell and the wait belong to a shift of one gang after another. Given without
        // --repeat they are refused, so the operator learns that they would do nothing.
        if (request.bell && !request.repeat)
            return error(u8("record: --bell нужен только с --repeat"));
        if (parser.isSet(o.gangWait)) {
            // Checked before the value, so that a missing --repeat is named first even if the
            // number is wrong as well.
            if (!request.repeat)
                return error(u8("record: --gang-wait нужен только с --repeat"));
            const auto wait = parseSeconds(parser.value(o.gangWait));
            if (!wait)
                return error(u8("--gang-wait: нужно число секунд больше 0 и не больше 600, а не «%1»")
                                 .arg(parser.value(o.gangWait)));
            request.gangWait = *wait;
        }
    }
    // Makes verify pass through the same checks as record --verify. It has to come before the
    // check of --at-once, which would otherwise refuse every plain verify.
    if (sub->command == CliCommand::Verify)
        request.verify = true;
    if ((sub->command == CliCommand::Record || sub->command == CliCommand::Verify) && parser.isSet(o.atOnce)) {
        // Only record can fail here, as verify has just had its flag set.
        if (!request.verify)
            return error(u8("record: --at-once нужен только с --verify"));
        request.atOnce = true;
    }
    if (request.verify) {
        // Heard in turn, the devices of one gang would keep the next waiting
        // for minutes; heard at once, the shift goes on.
        if (request.repeat && !request.atOnce)
            return error(u8("record: --verify и --repeat вместе не работают"));
        // Left empty when --input was not given, which stands for the system's default input.
        request.input = parser.value(o.input);
    } else if (sub->command == CliCommand::Record && parser.isSet(o.input)) {
        // verify always has the flag and so takes the branch above; only a record without --verify
        // ends up here.
        return error(u8("record: --input нужен только с --verify"));
    }
    if ((sub->command == CliCommand::Record || sub->command == CliCommand::Verify) && parser.isSet(o.slots)) {
        // Filled by SlotSelection with what is wrong in the list. Without --slots the request
        // names no selection at all, which differs from a list that could not be read.
        QString why;
        // Given twice, the lists add up: a slot in both is named twice.
        request.slots = SlotSelection::parse(parser.values(o.slots).join(QLatin1Char(',')), why);
        if (!request.slots)
            return error(u8("--slots: %1").arg(why));
    }
    if (journalled(sub->command) || sub->command == CliCommand::Journal) {
        // An empty path in the request is how --no-journal is passed on, so an empty one given by
        // hand is refused; otherwise a mistyped argument would switch the journal off unnoticed.
        if (parser.isSet(o.journal) && parser.value(o.journal).trimmed().isEmpty())
            return error(u8("--journal: укажите файл журнала"));
        request.journal = parser.isSet(o.journal) ? parser.value(o.journal) : Journal::defaultPath();
    }
    if (journalled(sub->command)) {
        if (parser.isSet(o.noJournal)) {
            if (parser.isSet(o.journal))
                return error(u8("--journal и --no-journal вместе не работают"));
            // Undoes the default path filled in just above; the order of the two blocks matters.
            request.journal.clear();
        }
        request.jsonLines = parser.isSet(o.jsonLines);
        // Both write to stdout, one object at the end or one line per device, and a reader could
        // not take the two mixed.
        if (request.jsonLines && request.json)
            return error(u8("--json и --json-lines вместе не работают: итог одним объектом или строкой на устройство"));
    }
    // A date that cannot be read is an error, since passing it on invalid would look the same as
    // no --since at all.
    if (sub->command == CliCommand::Journal && parser.isSet(o.since)) {
        request.since = parseSince(parser.value(o.since));
        if (!request.since.isValid())
            return error(u8("--since: нужна дата ГГГГ-ММ-ДД или момент ГГГГ-ММ-ДДTЧЧ:ММ, а не «%1»")
                             .arg(parser.value(o.since)));
    }
    // The only way out with Kind::Run: whoever gets it can rely on the ranges and combinations
    // checked above.
    return {Parsed::Kind::Run, {}, request};
}
