#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// A card terminal's menu: a column of full-width buttons, the first one primary. A press first
// closes the menu, then hands the entry's label and the window to `runEntry`, so that what the
// entry opens stands alone over the window.
class TerminalMenu : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString label;
        const char* icon;
    };

    QStringList buttonLabels() const;
    QWidget* buttonFor(const QString& label) const;

protected:
    TerminalMenu(const QString& objectName, const QList<Entry>& entries, QWidget* parent);
    virtual void runEntry(const QString& label, QWidget* window) = 0;

private:
    void press(const QString& label);

    QList<QPointer<QWidget>> m_buttons;
};
