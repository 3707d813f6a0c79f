#pragma once

#include <QByteArray>

#include <optional>

// What a native FLAC file's STREAMINFO block says, read without the
// decoder: libsndfile refuses some valid files ("unimplemented format")
// for what their header holds, and the operator should hear what that is.
class FlacHeader final
{
public:
    // The bits per sample of a file that begins with "fLaC" and its
    // STREAMINFO block; none for anything else.
    static std::optional<int> bitsPerSample(const QByteArray &bytes);

    // The widest samples libsndfile decodes from FLAC.
    static constexpr int MaxDecodedBits = 24;
};
