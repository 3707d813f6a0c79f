#include "RememberedChoices.h"

#include "ExtraDelay.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString FolderKey = QStringLiteral("sounds/folder");
const QString PortKey = QStringLiteral("device/port");
const QString DelayKey = QStringLiteral("record/extraDelayMs");
const QString VerifyKey = QStringLiteral("record/verifyAfter");
} // namespace

RememberedChoices::RememberedChoices()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("soundsetup"), QStringLiteral("soundsetup")))
{
}

RememberedChoices::RememberedChoices(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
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
    return m_settings->status() == QSettings::NoError;
}

QString RememberedChoices::failureText() const
{
    return QStringLiteral("Не удалось сохранить настройки: %1").arg(QDir::toNativeSeparators(m_settings->fileName()));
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
