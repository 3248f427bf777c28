#pragma once

#include <QImage>
#include <QString>

#include <optional>

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The image on the pasteboard, none when it holds no image.
    virtual std::optional<QImage> image() const = 0;
    // The text on the pasteboard, none when it holds no text.
    virtual std::optional<QString> text() const = 0;
    // Puts `text` on the pasteboard in place of what it held.
    virtual void setText(const QString& text) = 0;
};
