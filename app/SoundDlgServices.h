#pragma once

#include <QString>

class ApplicationEnd;
class ComPort;
class MessageBoxes;
class PortEnumerator;
class RememberedChoices;
class SoundInput;
class SoundOutput;
class TerminationSignals;
class Waits;

// What the main window is given from outside. Every referenced object must
// outlive the window.
struct SoundDlgServices
{
    PortEnumerator &ports;
    MessageBoxes &boxes;
    ApplicationEnd &end;
    ComPort &comPort;     // the serial component, BComPort1
    SoundOutput &player;
    Waits &waits;
    RememberedChoices &choices;
    // A port named on the command line; empty when none was given.
    QString portArgument;
    // A sound-set folder named on the command line (the set's own folder or
    // its parent holding "sounds"); empty when none was named, and the
    // window takes the one chosen last time or "sounds" of the working folder.
    QString soundFolder;
    // Where the device is heard when its slots are verified; null: the
    // system's default sound input.
    SoundInput *input = nullptr;
    // SIGTERM, SIGINT and SIGHUP: a job stops at its next wait and the
    // program ends. Null: nobody sends them (tests).
    const TerminationSignals *signals = nullptr;
    // The journal every job of the window adds its line to; empty: none.
    QString journal;
};
