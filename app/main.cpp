#include "WindowCommandLine.h"
#include "Journal.h"
#include "LocalPlayer.h"
#include "MessageTexts.h"
#include "ProgramIcon.h"
#include "PulseInput.h"
#include "QtMessageBoxes.h"
#include "QtTranslation.h"
#include "QueuedApplicationEnd.h"
#include "RememberedChoices.h"
#include "SteadyWaits.h"
#include "SystemPortEnumerator.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "TerminationSignals.h"
#include "Utf8Locale.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    useUtf8CharacterType();
    QApplication app(argc, argv);
    installQtTranslation(app);
    QApplication::setWindowIcon(programIcon());
    QCoreApplication::setApplicationVersion(QStringLiteral(SOUNDSETUP_VERSION));
    // The launcher's name: a Wayland desktop finds the window's icon and
    // its menu entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(SOUNDSETUP_ID));

    // Read after Qt has taken its own options (-platform, -style …).
    const WindowCommandLine commandLine(QCoreApplication::arguments());
    if (commandLine.outcome() != WindowCommandLine::Outcome::Run)
        return commandLine.tell();

    // The title is not set as the application's display name: on X11 Qt
    // would append it to the window title.
    const QString title = applicationTitle(QCoreApplication::applicationFilePath());
    QueuedApplicationEnd end;
    QtMessageBoxes boxes(title, end);
    SystemPortEnumerator ports;
    TBComPort comPort;
    LocalPlayer player;
    PulseInput input;
    SteadyWaits waits;
    RememberedChoices choices;
    TerminationSignals termination;

    TSoundDlg window(SoundDlgServices{
        .ports = ports,
        .boxes = boxes,
        .end = end,
        .comPort = comPort,
        .player = player,
        .waits = waits,
        .choices = choices,
        .portArgument = commandLine.port(),
        .soundFolder = commandLine.soundFolder(),
        .input = &input,
        .signals = &termination,
        .journal = Journal::defaultPath(),
    });
    QObject::connect(&termination, &TerminationSignals::arrived, &window, &QWidget::close);
    window.show();
    const int status = QApplication::exec();
    // Ending by a request rather than by the close box skips closeEvent.
    window.FormDestroy();
    return status;
}
