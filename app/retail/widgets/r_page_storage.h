#pragma once

// A page's own storage: values kept under text ids for as long as the page lives, so the parts
// of its screen that are rebuilt (a list left for a drill page and made again on the way back)
// find what their earlier selves left there. A page attaches one to itself; a part finds the
// nearest one up its parent chain.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QWidget;

class RPageStorage : public QObject {
    Q_OBJECT
public:
    // The page's storage, made (as a child of the page) on the first call.
    static RPageStorage* attach(QWidget* page);
    // The page's storage backed by `entries`, which outlives the page: a page made again with
    // the same entries finds what its earlier self kept. Replaces the backing of an existing one.
    static RPageStorage* attachShared(QWidget* page,
                                      std::shared_ptr<QHash<QString, QVariant>> entries);
    // The storage attached to exactly this widget; null without one.
    static RPageStorage* of(const QWidget* page);
    // The storage of the widget itself or of its nearest parent that has one; null without one.
    static RPageStorage* nearest(const QWidget* widget);

    // An invalid QVariant when nothing is kept under `id`.
    QVariant read(const QString& id) const { return m_entries->value(id); }
    void write(const QString& id, const QVariant& value) { m_entries->insert(id, value); }

private:
    explicit RPageStorage(QWidget* page);

    std::shared_ptr<QHash<QString, QVariant>> m_entries =
        std::make_shared<QHash<QString, QVariant>>();
};
