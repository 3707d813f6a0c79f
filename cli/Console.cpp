#include "Console.h"

#include "WindowSizeWatch.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DefaultColumns = 80;

const char *sgr(Console::Tone tone)
{
    switch (tone) {
    case Console::Tone::Good:
        return "\x1b[32m";
    case Console::Tone::Bad:
        return "\x1b[31m";
    case Console::Tone::Plain:
        break;
    }
    return "";
}

} // namespace

Console::Console(bool quiet, std::FILE *out, std::FILE *err)
    : m_quiet(quiet)
    , m_out(out)
    , m_err(err)
{
    const char *term = std::getenv("TERM");
    m_terminal = ::isatty(::fileno(err)) == 1 && !(term && std::strcmp(term, "dumb") == 0);
    // no-color.org: set and not empty.
    const char *noColour = std::getenv("NO_COLOR");
    m_colour = m_terminal && !(noColour && *noColour);
    if (m_terminal && !m_quiet)
        m_sizeWatch = std::make_unique<WindowSizeWatch>([this] { redrawForNewSize(); });
}

Console::~Console()
{
    // The watch's thread ends before what it draws with goes.
    m_sizeWatch.reset();
}

QString Console::paint(const QString &text, Tone tone) const
{
    if (!m_colour || tone == Tone::Plain || text.isEmpty())
        return text;
    return QString::fromLatin1(sgr(tone)) + text + QStringLiteral("\x1b[0m");
}

void Console::result(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    const std::lock_guard guard(m_lock);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

void Console::tell(const QString &line)
{
    const std::lock_guard guard(m_lock);
    eraseLive();
    writeErr(line + QLatin1Char('\n'));
    drawLive();
}

void Console::note(const QString &line)
{
    if (!m_quiet)
        tell(line);
}

void Console::bell()
{
    if (!m_terminal)
        return;
    const std::lock_guard guard(m_lock);
    writeErr(QStringLiteral("\a"));
}

void Console::showLive(const QList<ProgressLine> &lines)
{
    if (!m_terminal || m_quiet)
        return;
    const std::lock_guard guard(m_lock);
    eraseLive();
    m_live = lines;
    drawLive();
}

void Console::keepLive()
{
    const std::lock_guard guard(m_lock);
    m_live.clear();
    m_drawn.clear();
}

void Console::redrawForNewSize()
{
    const std::lock_guard guard(m_lock);
    if (m_drawn.isEmpty())
        return;
    eraseLive();
    drawLive();
}

void Console::writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_err);
    std::fflush(m_err);
}

void Console::eraseLive()
{
    if (m_drawn.isEmpty())
        return;
    // Terminals re-wrap their lines when they get narrower: a line drawn to
    // fit the old width may now take several rows.
    const int width = columns();
    int rows = 0;
    for (const QString &line : std::as_const(m_drawn))
        rows += qMax(1, (ProgressLine::columnsOf(line) + width - 1) / width);
    // Up to the block's first row and clear to the end of the screen.
    writeErr(QStringLiteral("\x1b[%1A\r\x1b[J").arg(rows));
    m_drawn.clear();
}

void Console::drawLive()
{
    if (m_live.isEmpty())
        return;
    // One column short of the edge: a line that reaches it would wrap on
    // some terminals and push the block a row further each time.
    const int width = columns() - 1;
    QString text;
    for (const ProgressLine &line : std::as_const(m_live)) {
        m_drawn << line.layout(width);
        text += m_drawn.last() + QLatin1Char('\n');
    }
    writeErr(text);
}

int Console::columns() const
{
    winsize size{};
    if (::ioctl(::fileno(m_err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultColumns;
}
