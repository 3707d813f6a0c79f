#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QStringList>

#include <cstdio>
#include <optional>

// What the programs that draw the docs' pictures share.

// Before the QApplication: no display needed unless one is asked for. The
// offscreen screen is a desktop's, 1920 x 1200 at 96 dpi: on its default
// 800 x 600 the views leave columns out to fit it.
inline void drawOffscreenUnlessAsked()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const QString config = QDir::temp().filePath(QStringLiteral("soundsetup-shots-screen.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(R"({"screens": [{"name": "Shots", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               > 0)
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    else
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
