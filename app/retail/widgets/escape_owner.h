#pragma once

// Escape in a search box: while the box holds text, Escape empties it (and is used up); in an
// empty box Escape travels on to the form around it. The least of the field Escape rules.

#include <QObject>
#include <functional>

class QLineEdit;

class EscapeClears : public QObject {
    Q_OBJECT
public:
    // Watches `field`; `onCleared` runs after Escape emptied it.
    EscapeClears(QLineEdit* field, std::function<void()> onCleared);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    std::function<void()> m_onCleared;
};
