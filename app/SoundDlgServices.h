#pragma once

#include <QString>

class ApplicationEnd;
class ComPort;
class MessageBoxes;
class PortEnumerator;
class SoundOutput;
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
    // A port named on the command line; empty when none was given.
    QString portArgument;
    // The folder holding the sound set; empty for "sounds" of the working folder.
    QString soundFolder;
};
