#pragma once

#include <QImage>

#include <optional>

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The image on the pasteboard, none when it holds no image.
    virtual std::optional<QImage> image() const = 0;
};
