#pragma once

#include "SoundSetFitter.h"
#include "SoundSetReport.h"

#include <QDialog>

class QTableWidget;

// Asks once before "Подогнать все" writes: per slot to be fitted, what the
// check found, a picture of the sound now and of the fitted one, each
// against the slot's recording, and what the fit does. "Подогнать" writes
// them all, "Отмена" (also Enter and Escape) nothing.
class FitAllDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FitAllDialog)

public:
    enum Column { NumberColumn, CaptionColumn, FoundColumn, BeforeColumn, AfterColumn, WhatColumn, ColumnCount };

    FitAllDialog(const SoundSetReport &report, const QList<SoundSetFitter::SlotFit> &fits, int extraDelayMs,
                 QWidget *parent = nullptr);
};
