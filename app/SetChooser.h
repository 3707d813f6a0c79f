#pragma once

#include <QFileDialog>

// Qt's own file dialog for "Открыть набор…": it takes a set's folder (the
// set's own, or its parent holding "sounds") or a set kept as one .zip,
// chosen in the list or typed. Enter on a folder chooses it; a double-click
// goes into it.
class SetChooser final : public QFileDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetChooser)

public:
    SetChooser(QWidget *parent, const QString &folder);

    // The folder or the .zip chosen; empty before an accept.
    QString chosen() const;

public Q_SLOTS:
    void accept() override;
};
