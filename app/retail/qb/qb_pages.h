#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

// The classic menu's pages by key: each with its title and the builder of its page.
struct QbPageEntry {
    QString title;
    std::function<QWidget*()> build;
};
const QHash<QString, QbPageEntry>& kQbPages();

// The title registered for the key, else the label, else the key.
QString qbPageTitle(const QString& key, const QString& label = {});
// The builder of the page registered for the key; `placeholder` when none is registered.
std::function<QWidget*()> qbPage(const QString& key, std::function<QWidget*()> placeholder);
