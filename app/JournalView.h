#pragma once

#include <QDate>
#include <QDialog>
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
    // What a job came to stands next to what it was, where a narrow
    // screen still shows it.
    enum Column { TimeColumn, JobColumn, OutcomeColumn, PortColumn, VerifyColumn, SetColumn, FrontEndColumn, ColumnCount };

    explicit JournalView(QString path, QWidget *parent = nullptr);

    // The days the journal holds, newest first; the filter offers them
    // after "all days".
    const QList<QDate> &days() const { return m_days; }
    // Shows one day's lines; an invalid date shows all.
    void showDay(QDate day);

private:
    void openFolder();

    QString m_path;
    QList<QJsonObject> m_lines; // newest first
    QList<QDate> m_days;
    QComboBox *m_dayBox = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
};
