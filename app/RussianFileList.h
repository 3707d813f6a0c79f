#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

// The list of Qt's own file dialog in Russian whatever the system's locale:
// a folder's kind reads "Папка" and dates are written the Russian way
// (04.01.2027 15:02). Qt's file model takes both from the system's locale,
// which is English with LANG unset; the program's default locale is left
// alone, since the extra-delay field reads numbers by it.
class RussianFileList final : public QIdentityProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RussianFileList)

public:
    explicit RussianFileList(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Puts the list under the dialog (Qt's own dialog only).
    static void applyTo(QFileDialog &dialog);
};
