#pragma once

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStringList>

#include <cstdio>
#include <optional>

// What the programs that draw the docs' pictures share.

// Before the QApplication: no display needed unless one is asked for.
inline void drawOffscreenUnlessAsked()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// After it: the folder named as the one argument, and one font for every
// picture, whatever the machine's own; nothing (after the usage) without it.
inline std::optional<QDir> shotFolder(const char *program)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", program);
        return std::nullopt;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    return QDir(arguments.at(1));
}
