#pragma once

#include "ExitCode.h"
#include "Waits.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

// How one job went on a gang of ports: per port its outcome, per slot the
// bytes it took. Every front-end output (the summary lines, the exit code,
// --json) is made from this one record.
struct GangRun
{
    // NoAnswer: no answer to the connect byte in time; with --repeat also a
    // port of the gang that stayed silent in the grace time while others
    // answered (an empty socket and a dead device look the same).
    enum class Outcome { Done, NoAnswer, Failed, Stopped, Refused };

    struct PortResult
    {
        QString port;
        Outcome outcome = Outcome::Done;
        int slot = -1;     // where it failed; -1 outside a job
        QString message;   // why, for all but Done
        int sent = 0;      // paced bytes it took
        // What its job's paced sends ran at; none when no job talked to it.
        std::optional<Waits::Priority> priority;
    };
    struct SlotResult
    {
        int slot;
        std::chrono::microseconds since; // after the job's start
        QByteArray sent;
    };

    QList<PortResult> ports;
    QList<SlotResult> slots;
    QByteArray sent;
};

// How the job itself ended, beside what each port made of it.
struct JobEnd
{
    bool stopped = false;
    bool findingsRefused = false;
    QString refusal;
    // What the refusal tells the shell: a device that could not be used, or
    // a set that cannot (the folder named on the command line, or the one
    // chosen without it).
    int refusalCode = ExitCode::DeviceFailed;
    // Why the job ended by itself mid-way (the sound output went), at
    // which slot; empty when it did not.
    QString halted;
    int haltedSlot = -1;
    // Ports the job gave up on while it went on with the others (a gang's
    // verify hears one device after another): how each of them ended.
    struct PortEnd
    {
        GangRun::Outcome outcome;
        int slot;
        QString message;
    };
    QMap<int, PortEnd> portEnds;
};
