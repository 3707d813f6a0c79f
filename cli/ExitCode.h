#pragma once

// What soundsetup-cli tells the shell. When several apply, the smaller one
// is returned; a stop by a signal in mid-job overrides them all.
namespace ExitCode {

inline constexpr int Ok = 0;
inline constexpr int DeviceFailed = 1;     // no answer, a write error, unplugged; no sound output or input, or it went
inline constexpr int Usage = 2;            // also: the --sounds folder is no set
inline constexpr int FindingsRefused = 3;  // the check found something and --yes was not given;
                                           // also: the folder chosen without --sounds is no set
inline constexpr int VerifyMismatch = 4;   // a verify heard a slot that does not hold its own sound
inline constexpr int SignalBase = 128;     // + the signal's number, as shells report it

// The smaller of two exit codes where both say something went wrong.
inline constexpr int worse(int code, int other)
{
    if (code == Ok)
        return other;
    if (other == Ok)
        return code;
    return code < other ? code : other;
}

} // namespace ExitCode
