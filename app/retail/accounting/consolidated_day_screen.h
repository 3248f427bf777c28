#pragma once

// What the whole company sold in one calendar day measured in UTC, midnight to midnight, and
// what each store contributed to it. The backend works the day out; the screen picks the day,
// shows the figures and explains why they differ from each store's own daily report.

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class AccountingLoader;
class AccountingPage;
class QPushButton;
class QVBoxLayout;

// The UTC day a screen opened at `now` shows: the day of (now - 24 hours) in UTC.
QDate consolidatedOpeningDay(const QDateTime& now);
// The day's key: yyyy-MM-dd, the year padded to 4 digits.
QString consolidatedDayKey(const QDate& day);
// The cache signature of a day: "consolidated|" + the day key.
QString consolidatedDaySignature(const QDate& day);
// The card's counts: N + " document(s) · " + M + " store(s)", N the stores' `documents` added
// up as whole numbers, M the number of stores listed.
QString consolidatedDayCounts(const QJsonObject& data);

// The screen's state, in the order the screen keeps it.
struct _ConsolidatedDayScreenState {
    QDateTime _date; // UTC; only its day is used
    bool _loading = true;
    std::optional<QString> _error;
    QJsonObject _data;
    // A failed refresh over a cached copy: the figures are an earlier read.
    bool _stale = false;
};

class ConsolidatedDayScreen : public QWidget, public _ConsolidatedDayScreenState {
    Q_OBJECT
public:
    // Opens on yesterday's UTC day by the platform clock and loads it at once.
    explicit ConsolidatedDayScreen(QWidget* parent = nullptr);
    ~ConsolidatedDayScreen() override;

    // The day's key of `_date`.
    QString _iso() const;
    // Reads the day, painting a cached copy of it first (also "Refresh" and "Try again").
    QCoro::Task<void> _load();
    // The day button: the date picker from 1 January 2020 to today in UTC; a chosen day loads.
    QCoro::Task<void> _pickDate();
    // Shows `day` and loads it.
    void setDay(const QDate& day);
    void build();

    // The first and last day the picker offers at `now`.
    static QDate firstPickableDay();
    static QDate lastPickableDay(const QDateTime& now);

    AccountingLoader* loader() const { return m_loader; }
    AccountingPage* frame() const { return m_frame; }
    QPushButton* dayButton() const { return m_dayButton; }
    QPushButton* refreshButton() const { return m_refresh; }

private:
    QWidget* bodyWidget();
    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    AccountingPage* m_frame = nullptr;
    QPushButton* m_dayButton = nullptr;
    QPushButton* m_refresh = nullptr;
};
