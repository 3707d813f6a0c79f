#pragma once

#include "SlotSelection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

enum class CliCommand { Ports, Check, Record, Erase, Test, Play, Verify, Fit, Pack, Journal };

// What the operator asked for on the command line, checked.
struct CliRequest
{
    CliCommand command = CliCommand::Ports;
    QStringList ports;                      // --port, in the order given
    QString sounds;                         // --sounds; empty: the remembered folder, or sounds/
    std::optional<int> delayMs;             // --delay; none: the remembered extra delay
    bool yes = false;                       // --yes: record despite the check's findings
    std::chrono::milliseconds answerTimeout{3000};
    bool repeat = false;                    // --repeat: one device after another
    // --gang-wait: with --repeat and a gang, how long the other ports may
    // take to answer once the first has; those that have not are left out.
    std::chrono::milliseconds gangWait{5000};
    bool bell = false;                      // --bell: the terminal's bell when a device is done
    bool quiet = false;
    bool json = false;
    int slot = -1;                          // play's SLOT
    bool verify = false;                    // record --verify: hear every slot back afterwards
    bool atOnce = false;                    // --at-once: a gang's devices heard together, each on its own channel
    QString input;                          // --input: the sound input a verify hears; empty: the default
    QString journal;                        // --journal, or the default; empty with --no-journal
    bool jsonLines = false;                 // --json-lines: each device's line on stdout as it ends
    QDateTime since;                        // journal --since; invalid: all of it
    std::optional<SlotSelection> slots;     // --slots: record or verify only these; none: every slot
    // fit
    bool fitAll = false;                    // --all: every slot whose check finds what a fit cures
    bool stretch = false;                   // --stretch: shorten by playing faster, not by a fade
    std::optional<double> loudness;         // --loudness LUFS; none: the fit's default
    bool dryRun = false;                    // --dry-run: tell, write nothing
    QString source;                         // fit's FILE; empty: the slot's kept source or its own file
    // pack's OUT.zip, or fit's --to: where a set that cannot be written into goes
    QString target;
    bool force = false;                     // --force: an archive there is replaced
};
