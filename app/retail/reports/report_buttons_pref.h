#pragma once

// Where the report viewer's command buttons sit: a strip above the report or a column at its
// left. One choice per user on this computer, shared by every open viewer and the preferences
// page; a change moves the buttons of every open viewer at once.

#include <QCoroTask>
#include <QObject>
#include <QString>

class PreferenceStore;

enum class ReportButtonPlace { top, left };

// "top" or "left": what is stored.
QString reportButtonPlaceName(ReportButtonPlace place);

// The live value of the place; `changed` follows every change.
class ReportButtonPlaceValue : public QObject {
    Q_OBJECT
public:
    ReportButtonPlace value() const { return m_value; }
    void setValue(ReportButtonPlace place);

signals:
    void changed();

private:
    ReportButtonPlace m_value = ReportButtonPlace::top;
};

class ReportButtonsPref {
public:
    static inline const QString kPrefsKey = QStringLiteral("report_buttons_v1");

    // Alive for the whole process; starts at the top.
    static ReportButtonPlaceValue& place();
    // Reads the stored place; nothing stored or a failed read keeps the present one.
    static QCoro::Task<void> load();
    // Moves every open viewer's buttons at once, then stores the choice (a failed write is
    // only logged).
    static QCoro::Task<void> set(ReportButtonPlace place);
    // "left" gives left; anything else, any case, and nothing give top.
    static ReportButtonPlace parse(const QString& text);
    // The key, with the signed-in user's id after a colon when there is one.
    static QString _keyFor(const PreferenceStore& prefs);
};
