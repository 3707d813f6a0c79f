#include "TSoundDlg.h"

#include "ApplicationEnd.h"
#include "JobTexts.h"
#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "PortComboBox.h"
#include "PortEnumerator.h"
#include "RememberedChoices.h"

#include <QFileInfo>
#include <algorithm>

namespace {

void sortPortNames(QStringList &names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// USB-serial adapters are what a device is cabled to on today's computers;
// the built-in ttyS ports are mostly not wired at all.
bool isUsbAdapter(const QString &port)
{
    const QString name = QFileInfo(port).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

} // namespace

void TSoundDlg::FormCreate()
{
    const std::optional<QStringList> listed = m_ports.portNames();
    if (!listed) {
        m_boxes.showMessage(QStringLiteral("Не обнаружено ни одного СОМ порта в системе"));
        m_end.requestEnd();
    }
    COMs->setPortNames(withPortArgument(listed.value_or(QStringList())));
    if (COMs->count() == 0) {
        m_boxes.showMessage(QStringLiteral("Не обнаружено свободных СОМ-портов"));
        COMs->setEnabled(false);
        m_end.requestEnd();
    }
    COMs->setCurrentIndex(preselectedPort());
    // A folder named on the command line that is not there: said now, not
    // only when a recording is refused for it.
    if (!m_soundFolderArgument.isEmpty() && !m_soundSet.whyNotThere().isEmpty())
        m_boxes.showWarning(withFullStop(m_soundSet.whyNotThere()));
}

int TSoundDlg::preselectedPort() const
{
    if (!m_portArgument.isEmpty())
        return COMs->findText(m_portArgument, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Without a port argument the items are the system's list.
    const QStringList items = COMs->portNames();
    const QString remembered = m_choices.remembered().port();
    if (!remembered.isEmpty() && items.contains(remembered))
        return int(items.indexOf(remembered));
    const auto adapter = std::find_if(items.cbegin(), items.cend(), isUsbAdapter);
    return adapter == items.cend() ? 0 : int(adapter - items.cbegin());
}

QStringList TSoundDlg::withPortArgument(QStringList names) const
{
    // Pseudo-terminals and other typed device paths are never listed by the
    // system, so a port named on the command line joins the list.
    if (!m_portArgument.isEmpty() && !names.contains(m_portArgument))
        names << m_portArgument;
    sortPortNames(names);
    return names;
}

void TSoundDlg::refreshPortList()
{
    // A USB adapter plugged in after start-up shows up when the list opens.
    const std::optional<QStringList> listed = m_ports.portNames();
    if (listed)
        COMs->setPortNames(withPortArgument(*listed));
}
