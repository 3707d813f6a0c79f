#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

// The progress gauge: a bar filling from the left in a one-pixel black
// frame, with the whole percentage in its centre drawn in the inverse of the
// colours beneath it, so it reads on the bar and on the ground alike. After
// the percentage, words on the job may follow ("44% · Запись 11/25 Аптечка
// · 0:27"): the longest of the given forms that fits, else none.
class Gauge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Gauge)

public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 100;
    static constexpr QColor BarColor{128, 0, 0};
    static constexpr QColor GroundColor{192, 220, 192};

    explicit Gauge(QWidget *parent = nullptr);

    // Values outside the range are held to it.
    void setProgress(int percent);
    int progress() const { return m_progress; }
    // The forms of the words, longest first; none: the percentage alone.
    void setWords(const QStringList &forms);
    // What the gauge shows now.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_progress = Minimum;
    QStringList m_words;
};
