#include "ProgramIcon.h"

#include <QString>

QIcon programIcon()
{
    // The resource is compiled into the static app library, where nothing
    // else refers to it: without this the linker leaves it out of the program.
    Q_INIT_RESOURCE(app);
    return QIcon(QStringLiteral(":/soundsetup.svg"));
}
