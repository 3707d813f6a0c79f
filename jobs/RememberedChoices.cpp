#include "RememberedChoices.h"

#include "ExtraDelay.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
const QString FolderKey = QStringLiteral("sounds/folder");
const QString PortKey = QStringLiteral("device/port");
const QString DelayKey = QStringLiteral("record/extraDelayMs");
const QString VerifyKey = QStringLiteral("record/verifyAfter");

// A few lines of choices; a file far larger is no settings file.
constexpr qint64 MostBytes = 1 << 20;

// Where Qt keeps a program's user settings on Linux.
QString defaultFileName()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/soundsetup/soundsetup.conf"));
}

// Qt reads a settings file as it is opened, and a FIFO under its name holds
// that read (and every signal) for good, a device such as /dev/zero never
// ends: only a regular file of a sensible size, or none yet, is read.
bool readable(const QString &fileName)
{
    const QFileInfo file(fileName);
    return !file.exists() || (file.isFile() && file.size() <= MostBytes);
}

} // namespace

RememberedChoices::RememberedChoices()
    : RememberedChoices(defaultFileName())
{
}

RememberedChoices::RememberedChoices(const QString &fileName)
    : m_fileName(QFileInfo(fileName).absoluteFilePath())
{
    if (readable(fileName)) {
        m_settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
        return;
    }
    // The choices then hold for this run only, in a file of its own that
    // goes with it, and saving them says why they are lost.
    m_aside = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<QSettings>(m_aside->filePath(QStringLiteral("soundsetup.conf")), QSettings::IniFormat);
}

RememberedChoices::~RememberedChoices() = default;

QString RememberedChoices::soundFolder() const
{
    return m_settings->value(FolderKey).toString();
}

void RememberedChoices::setSoundFolder(const QString &folder)
{
    m_settings->setValue(FolderKey, folder);
}

QString RememberedChoices::port() const
{
    return m_settings->value(PortKey).toString();
}

void RememberedChoices::setPort(const QString &port)
{
    m_settings->setValue(PortKey, port);
}

int RememberedChoices::extraDelayMs() const
{
    // A hand-edited file is held to the field's range like typed text.
    return ::extraDelayMs(m_settings->value(DelayKey, 0).toString());
}

void RememberedChoices::setExtraDelayMs(int ms)
{
    m_settings->setValue(DelayKey, ms);
}

bool RememberedChoices::verifyAfterRecord() const
{
    return m_settings->value(VerifyKey, false).toBool();
}

void RememberedChoices::setVerifyAfterRecord(bool on)
{
    m_settings->setValue(VerifyKey, on);
}

bool RememberedChoices::save()
{
    // Qt writes settings later, and says nothing when it cannot.
    m_settings->sync();
    return !m_aside && m_settings->status() == QSettings::NoError;
}

QString RememberedChoices::failureText() const
{
    return QStringLiteral("Не удалось сохранить настройки: %1").arg(QDir::toNativeSeparators(m_fileName));
}

QString RememberedChoices::chooseSoundFolder(const QString &named) const
{
    if (!named.isEmpty())
        return SoundSet::folderFor(named);
    const QString remembered = soundFolder();
    // A folder, or a set kept as one .zip, while it is still there.
    const QFileInfo info(remembered);
    if (!remembered.isEmpty() && (info.isDir() || (info.isFile() && SoundSetArchive::isArchiveName(remembered))))
        return remembered;
    return SoundSet::inWorkingFolder().folder();
}
