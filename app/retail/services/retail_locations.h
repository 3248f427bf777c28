#pragma once

#include "retail/services/permitted_locations.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// A snapshot of the business's live locations: names, one-line addresses, e-mail and mobile.
struct RetailLocations {
    struct Contact {
        QString email;
        QString mobile;
    };
    QMap<qint64, QString> names;
    QMap<qint64, QString> addresses;
    QMap<qint64, Contact> contactDetails;
    qint64 tillLocationId = 0;

    static QCoro::Task<RetailLocations> load();
    bool hasMultiple() const { return names.size() > 1; }
    QString nameOf(std::optional<qint64> id) const;
    QString addressOf(qint64 id) const { return addresses.value(id); }
    QString mobileOf(qint64 id) const { return contactDetails.value(id).mobile; }
    QString emailOf(qint64 id) const { return contactDetails.value(id).email; }
};

// The one location the back office is looking at (-1: all of them), among those the user may
// use; the last choice is kept in `retail_scope_location_id`.
class RetailLocationScope : public QObject {
    Q_OBJECT
public:
    static inline const QString kChoiceKey = QStringLiteral("retail_scope_location_id");
    static constexpr qint64 kAll = -1;

    static RetailLocationScope& instance();

    QCoro::Task<void> load();
    QCoro::Task<void> select(qint64 id);
    void reset();

    QList<PermittedLocation> locations() const { return m_locations; }
    qint64 selectedId() const { return m_selectedId; }
    bool loaded() const { return m_loaded; }
    qint64 loadedBusinessId() const { return m_loadedBusinessId; }
    bool hasChoice() const { return m_locations.size() > 1; }
    std::optional<PermittedLocation> selected() const;
    QString label() const;
    std::optional<qint64> apiLocationId() const;

signals:
    void changed();

private:
    bool offers(qint64 id) const;

    QList<PermittedLocation> m_locations;
    qint64 m_selectedId = kAll;
    bool m_loaded = false;
    qint64 m_loadedBusinessId = 0;
};
