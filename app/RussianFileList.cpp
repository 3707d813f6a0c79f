/*
 * Sits between Qt's file model and its dialog and replaces a few displayed texts with Russian
 * ones. Whatever it does not replace, including other roles such as icons, comes unchanged from
 * the model beneath.
 */
#include "RussianFileList.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns of Qt's file model.
enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn };

} // namespace

RussianFileList::RussianFileList(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

QVariant RussianFileList::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole && index.isValid()) {
        // The cast gives null for a source that is not Qt's file model, and the text then stays as
        // it was. The file model knows only its own indexes, hence the mapping.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        const QModelIndex source = mapToSource(index);
        if (files && index.column() == TypeColumn && files->isDir(source))
            return QStringLiteral("Папка");
        if (files && index.column() == DateColumn)
            return QLocale(QLocale::Russian, QLocale::Russia)
                .toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    return QIdentityProxyModel::data(index, role);
}

QVariant RussianFileList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn: return QStringLiteral("Имя");
        case SizeColumn: return QStringLiteral("Размер");
        case TypeColumn: return QStringLiteral("Тип");
        case DateColumn: return QStringLiteral("Изменён");
        default: break;
        }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

void RussianFileList::applyTo(QFileDialog &dialog)
{
    // The dialog owns the list as its parent. Turn the native dialog off before this call, as
    // setProxyModel has no effect on a native one.
    dialog.setProxyModel(new RussianFileList(&dialog));
}
