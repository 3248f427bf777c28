#pragma once

// The cheque register: the cheques received and paid out within a window that looks back a
// chosen number of days and a year ahead, with the post-dated ones marked and totalled apart.
// Read-only. Paints the cached answer of the current choice at once, then fetches; only the
// latest load paints, a new choice with nothing cached starts empty, and a failed fetch keeps
// what is shown under a notice.

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RDataTable;

// The screen's state, in the order the screen keeps it.
struct _ChequesScreenState {
    bool _loading = true;
    std::optional<QString> _error;
    QList<QJsonObject> _rows;
    QJsonObject _totals;
    QString _direction; // "", "in" or "out"
    int _days = 90;
};

class ChequesScreen : public QWidget, public _ChequesScreenState {
    Q_OBJECT
public:
    static constexpr auto kCacheKey = "cheques";

    explicit ChequesScreen(QWidget* parent = nullptr);

    // "cheques|d=<days>|dir=<direction>".
    static QString signatureFor(int days, const QString& direction);
    // Dated after `now`; a date alone is the start of its day, an unreadable one never is.
    static bool _isPostDated(const QJsonObject& row, const QDateTime& now);

    QCoro::Task<void> _load();
    void _setDirection(const QString& direction);
    void _setDays(int days);
    void build();

    int loadSequence() const { return m_loadSeq; }
    RDataTable* table() const { return m_table; }
    QWidget* body() const { return m_body; }

private:
    QWidget* tiles();
    QWidget* chips();
    void fillTable();

    int m_loadSeq = 0;
    bool m_hasList = false; // the rows shown belong to the current choice
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    RDataTable* m_table = nullptr;
};
