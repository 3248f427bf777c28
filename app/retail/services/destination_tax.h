#pragma once

#include <QCoroTask>
#include <QString>

// The till's destination-tax service: the business's tax mode, read from the local `business`
// row. The catalogue sync tells it to forget what it loaded whenever it replaced the matrix.
class DestinationTax {
public:
    static DestinationTax& instance();

    // Reads the mode of the business `bid` once after start or after invalidate().
    QCoro::Task<void> load();
    // Back to "local" and not loaded: the next use reads the tables again.
    void invalidate();

    bool isLoaded() const { return m_loaded; }
    QString mode() const { return m_mode; }

private:
    DestinationTax() = default;
    QString m_mode = QStringLiteral("local");
    bool m_loaded = false;
};
