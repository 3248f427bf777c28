#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// A business location the signed-in user may use.
struct PermittedLocation {
    qint64 id = 0;
    QString name;
    QString locationId; // the location's own code; empty when missing

    bool operator==(const PermittedLocation& other) const { return id == other.id; }
    QString toString() const { return name + QStringLiteral(" (") + QString::number(id) + u')'; }
};

// Which locations the signed-in user may use, from the local copy of the business's locations,
// roles and permissions; the till's own location is the last resort. Rights fail closed: when
// they cannot be established only the till's own location is permitted. Loaded once per
// business; concurrent callers share one load.
class PermittedLocations : public QObject {
    Q_OBJECT
public:
    static QCoro::Task<QList<PermittedLocation>> all();
    static QCoro::Task<qint64> homeLocationId();
    // Forgets the list and any load in flight (sign-out, another business).
    static void clear();

    // The granted location ids; none means every location.
    struct Granted {
        bool all = false;
        QSet<qint64> ids;
    };
    static QCoro::Task<Granted> granted();

signals:
    void loadEnded();

private:
    static PermittedLocations& gate();
    static QCoro::Task<QList<PermittedLocation>> load(qint64 businessId);
};
