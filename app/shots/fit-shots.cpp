// Draws, offscreen, the set view before and after "Подогнать все" for the
// README, and the question between: the demo set with six slots holding
// what a club brings (the ALSA sample recordings, too long for their
// slots; espeak-ng speech, one too long, one far too quiet, one after a
// long silence), fitted through the set view's own editing.
//   fit-shots OUTDIR   writes OUTDIR/fit-before.png, fit-all.png, fit-after.png

#include "FitAllDialog.h"
#include "MessageBoxes.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetEditing.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "ShotSetUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int ShotWidth = 1150;
constexpr int ViewHeight = 1000;
constexpr int QuestionHeight = 520;

bool fail(const QString &what)
{
    std::fprintf(stderr, "fit-shots: %s\n", qPrintable(what));
    return false;
}

bool makeDemo(const QString &home)
{
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral(MAKE_SOUNDS_PATH), {home});
    if (maker.waitForFinished(60000) && maker.exitCode() == 0)
        return true;
    return fail(QStringLiteral("make-sounds failed: %1").arg(QString::fromLocal8Bit(maker.readAll())));
}

// espeak-ng's speech as a WAV, made quieter and started later on request.
bool speak(const QString &phrase, const QString &to, double gainDb = 0, int leadMs = 0)
{
    const QString spoken = to + QStringLiteral(".spoken.wav");
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-w"), spoken, phrase});
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return fail(QStringLiteral("espeak-ng failed"));
    SF_INFO info{};
    SNDFILE *in = sf_open(QFile::encodeName(spoken).constData(), SFM_READ, &info);
    if (!in)
        return fail(spoken);
    std::vector<float> samples(std::size_t(info.frames));
    sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    QFile::remove(spoken);
    for (float &x : samples)
        x *= float(std::pow(10.0, gainDb / 20));
    samples.insert(samples.begin(), std::size_t(info.samplerate * leadMs / 1000), 0.0f);
    SNDFILE *out = sf_open(QFile::encodeName(to).constData(), SFM_WRITE, &info);
    if (!out)
        return fail(to);
    sf_writef_float(out, samples.data(), sf_count_t(samples.size()));
    sf_close(out);
    return true;
}

bool bringSounds(const QString &folder)
{
    const auto file = [&](int slot) { return QDir(folder).filePath(SoundSet::baseName(slotAt(slot))); };
    for (int slot : {2, 3, 6, 15, 18, 19})
        QFile::remove(file(slot));
    return QFile::copy(QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav"), file(2))
           && QFile::copy(QStringLiteral("/usr/share/sounds/alsa/Rear_Left.wav"), file(3))
           && speak(QStringLiteral("Смена режима"), file(6)) && speak(QStringLiteral("Последняя обойма"), file(15), -40)
           && speak(QStringLiteral("Аккумулятор разряжен, замените батарею"), file(18))
           && speak(QStringLiteral("Ошибка датчика"), file(19), 0, 400);
}

bool save(QWidget &widget, QSize size, const QString &out)
{
    widget.resize(size);
    widget.show();
    QApplication::processEvents();
    if (!widget.grab().save(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("fit-shots: wrote %s\n", qPrintable(out));
    return true;
}

// Answers as the operator does who fits everything: the question's picture
// is taken, and it is accepted.
class Answers final : public MessageBoxes
{
public:
    explicit Answers(QString questionShot)
        : m_questionShot(std::move(questionShot))
    {
    }
    void showMessage(const QString &) override {}
    void showError(const QString &text) override { fail(text); }
    void showInformation(const QString &) override {}
    void showWarning(const QString &) override {}
    bool ask(const QString &, const QString &, const QString &) override { return false; }
    bool runDialog(QDialog &dialog) override
    {
        if (!qobject_cast<FitAllDialog *>(&dialog))
            return false;
        // As wide as it makes itself, to show what each fit does whole.
        shot = save(dialog, QSize(dialog.width(), QuestionHeight), m_questionShot);
        dialog.hide();
        return shot;
    }
    bool shot = false;

private:
    QString m_questionShot;
};

} // namespace

int main(int argc, char *argv[])
{
    drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    const std::optional<QDir> out = shotFolder("fit-shots");
    if (!out)
        return 2;

    QTemporaryDir work(QDir::temp().filePath(QStringLiteral("soundsetup-XXXXXX")));
    const QString home = QDir(work.path()).filePath(QStringLiteral("arena"));
    const QString folder = QDir(home).filePath(QStringLiteral("sounds"));
    if (!work.isValid() || !makeDemo(home) || !bringSounds(folder))
        return 1;

    SoundSetView view(SoundSetCheck(SoundSet(folder)).run({}), 0, SoundSetView::Purpose::Look);
    Answers answers(out->filePath(QStringLiteral("fit-all.png")));
    SoundSetEditing editing(view, SoundSet(folder), 0, {}, answers, {});
    if (!save(view, QSize(ShotWidth, ViewHeight), out->filePath(QStringLiteral("fit-before.png"))))
        return 1;
    view.findChild<QPushButton *>(QStringLiteral("fitAll"))->click();
    if (!answers.shot)
        return 1;
    return save(view, QSize(ShotWidth, ViewHeight), out->filePath(QStringLiteral("fit-after.png"))) ? 0 : 1;
}
