#include "LocalPlayer.h"

// Placeholder until the SDL player lands: silent.
struct LocalPlayer::Private
{
};

LocalPlayer::LocalPlayer()
    : d(std::make_unique<Private>())
{
}

LocalPlayer::~LocalPlayer() = default;

void LocalPlayer::PlayLocally(const QString &) {}
