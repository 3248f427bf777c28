#pragma once

#include <QString>

// Plays short sounds from the assets.
class Sound {
public:
    virtual ~Sound() = default;
    // Returns an empty text when the sound started, else why not.
    virtual QString play(const QString& assetName, double volume = 1.0) = 0;
    virtual void stop() = 0;
};
