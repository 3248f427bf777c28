#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

// One register right of the fixed catalogue.
struct PosPermEntry {
    QString key;
    QString label;
    QString description;
    QString icon; // a glyph of the icon font
};

// Every register right ("pos." keys), in groups, in the order the role editor shows them.
class PosPermCatalog {
public:
    using Group = std::pair<QString, QList<PosPermEntry>>;
    static const QList<Group>& groups();
    static const QList<PosPermEntry>& all();
    // The label of `key`; the key itself when the catalogue has no such entry.
    static QString labelFor(const QString& key);
    static bool isAdminTilePerm(const QString& key);
};

// Role names carry "#" and the business id; compared trimmed and lower-cased by prefix.
bool isOwnerRoleName(const QString& name);
bool isApproverRoleName(const QString& name);

// The register grants of the signed-in user, loaded once and answered from the cache until
// `invalidate`. A check that arrives while a load runs waits for that load.
class PosPermissions : public QObject {
    Q_OBJECT
public:
    static PosPermissions& instance();

    // Forgets the granted set: the next check loads it again.
    void invalidate();

    bool isLoaded() const { return m_loaded; }
    const QSet<QString>& granted() const { return m_granted; }
    bool allRights() const { return m_all; }

    // Whether the key is granted.
    static QCoro::Task<bool> can(QString key);
    // Whether the action may go ahead: granted, or approved on the spot by an Admin or Manager
    // ("Manager Approval", asked every time). False when `context` is gone.
    static QCoro::Task<bool> ensure(QWidget* context, QString key, QString featureLabel = {});
    // Catalogue keys that are not granted, in catalogue order.
    static QCoro::Task<QStringList> lockedKeys();
    static QCoro::Task<bool> hasAnyAdminTilePerm();

    // The subtitle of the approval of a locked action.
    static QString lockedText(const QString& label);

signals:
    void loadFinished();

private:
    PosPermissions() = default;
    QCoro::Task<void> load();
    QCoro::Task<void> loadNow(quint64 generation);

    QSet<QString> m_granted;
    bool m_all = false;
    bool m_loaded = false;
    bool m_loading = false;
    quint64 m_generation = 0;
};
