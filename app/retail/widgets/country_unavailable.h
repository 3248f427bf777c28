#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// The panel a books screen shows in place of its content when what it produces belongs to the
// other country's books.
class CountryUnavailable : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString heading;
        QString paragraph;
        std::optional<QString> equivalent;
        std::optional<QString> note;
        QString closing;
    };
    // The panel's texts for a country (code and name) and what the screen produces.
    static Texts texts(const QString& countryCode, const QString& countryName, const QString& what,
                       const std::optional<QString>& equivalent,
                       const std::optional<QString>& note);

    // Reads the business's country from the current country vocabulary.
    CountryUnavailable(const QString& what, const std::optional<QString>& equivalent = std::nullopt,
                       const std::optional<QString>& note = std::nullopt,
                       QWidget* parent = nullptr);
    const Texts& shown() const { return m_texts; }

private:
    Texts m_texts;
};
