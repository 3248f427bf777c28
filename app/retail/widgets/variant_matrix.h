#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// One variation of a style as the grid shows it.
struct MatrixCell {
    qint64 variationId = 0;
    qint64 productId = 0;
    QString colour;  // the row it sits under
    QString name;    // the variation's full name, trimmed
    std::optional<QString> subSku;
    std::optional<double> cost;
    std::optional<double> onHand;
};

// A style laid out as colours down the rows and sizes across the columns. Built whole by
// size_order::buildMatrix and replaced whole on each load.
struct VariantMatrix {
    qint64 productId = 0;
    QString productName;
    QStringList colours;
    QStringList sizes;
    QHash<QString, MatrixCell> cells; // colour + "|" + size
    bool twoAxis = false;             // at least one name split into colour and size

    static QString key(const QString& colour, const QString& size)
    {
        return colour + QLatin1Char('|') + size;
    }
    const MatrixCell* cell(const QString& colour, const QString& size) const
    {
        const auto it = cells.constFind(key(colour, size));
        return it == cells.constEnd() ? nullptr : &it.value();
    }
    bool isEmpty() const { return cells.isEmpty(); }
};
