#pragma once

// The journal of a reporting period: every entry in date order with both sides on one row, the
// period's debit and credit totals, a filter by where the entries came from, a flag on entries
// that do not balance, and the way to an entry's detail page and to a new journal entry.

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AccountingLoader;
class QPushButton;
class QVBoxLayout;
class RetailNavState;

// One source filter: the key sent as `source` ("all" sends none) and its chip's label.
struct JournalSourceFilter {
    QString key;
    QString label;
};
// The five filters in the order of their chips.
const QList<JournalSourceFilter>& journalSourceFilters();

// The most entries one load may ask for, the first page size and the next one after "Show more"
// (twice the size, never above the most).
inline constexpr int kJournalPageFirst = 200;
inline constexpr int kJournalPageMost = 500;
int journalNextPageSize(int pageSize);

// The cache signature: "journal|" + first day + "|" + last day + "|" + source + "|" + page size.
QString journalReportSignature(const QDate& first, const QDate& last, const QString& source,
                               int pageSize);

// The report as the screen reads it: entries that are not maps skipped, counts as whole numbers.
struct JournalReportView {
    QList<QJsonObject> entries;
    int entryCount = 0;       // `entry_count`, else the number of entries received
    int unbalancedEntries = 0;
    bool truncated = false;
    double totalDebits = 0;
    double totalCredits = 0;

    static JournalReportView of(const QJsonObject& report);
    // The count the subtitle names: received + " of " + entry_count when truncated.
    QString countText() const;
    // The red PARTIAL banner's text at a page size (only meaningful when truncated).
    QString partialText(int pageSize) const;
    // The red banner's text when entries do not balance; none when all do.
    std::optional<QString> unbalancedText() const;
};

// The row cells of one entry that are text: Source ("ADJ · " in front of an adjusting entry's)
// and Detail (the note, else the number of lines + " line(s)").
QString journalSourceCell(const QJsonObject& entry);
QString journalDetailCell(const QJsonObject& entry);

struct _JournalReportScreenState {
    bool _loading = true;
    std::optional<QString> _error;
    bool _stale = false;
    QJsonObject _report;
    QString _source = QStringLiteral("all");
    QDateTime _start;
    QDateTime _end;
    int _pageSize = kJournalPageFirst;
};

class JournalReportScreen : public QWidget, public _JournalReportScreenState {
    Q_OBJECT
public:
    // `nav` is the state the entry pages and the editor are pushed on (none: nothing opens).
    // The period is the first of the clock's month to now; the first load starts at once, and a
    // pending general-entry request is served after the first frame.
    explicit JournalReportScreen(RetailNavState* nav, QWidget* parent = nullptr);
    ~JournalReportScreen() override;

    QCoro::Task<void> _load();
    void build();
    void _openEntry(const QJsonObject& entry);
    QCoro::Task<void> _newJournal();
    void _onRequest();

    // The triggers: a period, a source chip, "Show more".
    void setPeriod(const QDate& start, const QDate& end);
    void setSource(const QString& key);
    void showMore();

    AccountingLoader* loader() const { return m_loader; }
    QWidget* frame() const { return m_frame; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* newButton() const { return m_new; }
    QPushButton* moreButton() const { return m_more; }

private:
    // Drops the cached report and loads: what the drill pages run after a change.
    void changed();

    QPointer<RetailNavState> m_nav;
    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_more = nullptr;
};
