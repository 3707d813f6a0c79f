#pragma once

#include <QDate>
#include <QColor>
#include <QDialog>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <QJsonObject>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QTableWidget;

// "Журнал…": the journal as a table, newest first, one day at a time or
// all of them, and its file's folder a click away.
class JournalView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JournalView)

public:
    // The outcome next to the time: what matters is in sight on a narrow screen.
    enum Column { TimeColumn, OutcomeColumn, JobColumn, PortColumn, VerifyColumn, SetColumn, FrontEndColumn, ColumnCount };

    // How the journal's folder is shown in the file manager; false when it
    // cannot be (no file manager).
    using FolderOpener = std::function<bool(const QUrl &)>;

    explicit JournalView(QString path, QWidget *parent = nullptr, FolderOpener open = {});

    // A line's outcome as the view shows it: a verify with findings names
    // them, a question the operator answered Отмена reads "отменено".
    static QString outcomeText(const QJsonObject &line);
    // Red for a failure and a verify with findings, grey for a choice the
    // operator made, black otherwise.
    static QColor outcomeColour(const QJsonObject &line);
    // What the status line under the table says.
    QString statusText() const;

    // The days the journal holds, newest first; the filter offers them
    // after "all days".
    const QList<QDate> &days() const { return m_days; }
    // Shows one day's lines; an invalid date shows all.
    void showDay(QDate day);

private:
    void openFolder();

    QString m_path;
    FolderOpener m_open;
    QList<QJsonObject> m_lines; // newest first
    QList<QDate> m_days;
    QComboBox *m_dayBox = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
};
