/*
 * Records the first end request and posts one exit to the application's event loop.
 */
#include "QueuedApplicationEnd.h"

#include <QCoreApplication>
#include <QMetaObject>

void QueuedApplicationEnd::requestEnd()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
