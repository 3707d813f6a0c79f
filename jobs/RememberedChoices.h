#pragma once

#include <QSettings>
#include <QString>

#include <memory>

class QTemporaryDir;

// The operator's choices kept between runs, in the platform's usual place
// for settings (~/.config/soundsetup/soundsetup.conf on Linux). Both front
// ends read and write them here.
class RememberedChoices final
{
public:
    // The program's own settings file.
    RememberedChoices();
    // Another file, for tests.
    explicit RememberedChoices(const QString &fileName);
    ~RememberedChoices();

    RememberedChoices(const RememberedChoices &) = delete;
    RememberedChoices &operator=(const RememberedChoices &) = delete;

    QString soundFolder() const;
    void setSoundFolder(const QString &folder);

    QString port() const;
    void setPort(const QString &port);

    int extraDelayMs() const;
    void setExtraDelayMs(int ms);

    bool verifyAfterRecord() const;
    void setVerifyAfterRecord(bool on);

    // Writes what was set to the file now; false when it cannot be written
    // (a read-only home, a folder that cannot be made, a FIFO or a device
    // under its name), as failureText() says.
    bool save();
    QString failureText() const;

    // The folder a set is read from, in this order: the one named on the
    // command line (the set's folder or its parent holding "sounds"), the
    // one chosen last time while it still exists, "sounds" of the working
    // folder.
    QString chooseSoundFolder(const QString &named) const;

private:
    QString m_fileName;
    std::unique_ptr<QTemporaryDir> m_aside; // while the named file is no settings file
    std::unique_ptr<QSettings> m_settings;
};
