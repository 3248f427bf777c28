#pragma once

// Open balances invoiced in another currency: per currency, per document, and what revaluing
// them at today's rate would change in the home-currency books, with the currencies panel on
// top. The backend computes every figure; recording the revaluation posts a journal.

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AccountingLoader;
class QPushButton;
class QVBoxLayout;

// "+" before an adjustment of 0 or more, then the money text (a loss carries its own minus).
QString fxAdjustmentText(double adjustment);
// "2 open documents", "1 open document", with " · one or more settlements had to be inferred"
// when the entry says `estimated`.
QString fxDocumentsText(const QJsonObject& byCurrency);
// The part of the revaluation explanation that names the rate's source for the country.
QString fxCountryPart(const QString& countryCode);
// The green text of a recorded revaluation: the server's message, else "Home currency adjustment
// recorded as journal <reference>." (the reference left out when there is none).
QString fxRecordedText(const QJsonObject& result);

// What the user chose in the record dialog.
struct FxRecordChoice {
    QDate asOf;
    bool reverseNextDay = true;
};
// The "Record home currency adjustment" dialog: none when cancelled.
QCoro::Task<std::optional<FxRecordChoice>> askForeignRevaluation(QWidget* context, QDate today);

// The screen's state, in the order the screen keeps it.
struct _ForeignCurrencyScreenState {
    bool _loading = true;
    std::optional<QString> _error;
    bool _stale = false;
    QJsonObject _balances;
    QJsonObject _revaluation;
    bool _revaluing = false;
    bool _recording = false;
};

class ForeignCurrencyScreen : public QWidget, public _ForeignCurrencyScreenState {
    Q_OBJECT
public:
    explicit ForeignCurrencyScreen(QWidget* parent = nullptr);
    ~ForeignCurrencyScreen() override;

    QCoro::Task<void> _load();
    QCoro::Task<void> _recordAdjustment();
    void build();

    AccountingLoader* loader() const { return m_loader; }
    QPushButton* recordButton() const { return m_record; }
    QPushButton* refreshButton() const { return m_refresh; }
    // The key the next recording is sent under; kept while a failed try is retried with the
    // same choice, so a retry after a lost answer posts once.
    const QString& recordKey() const { return m_recordKey; }

private:
    QWidget* body();
    QString keyFor(const FxRecordChoice& choice);

    AccountingLoader* m_loader = nullptr;
    quint64 m_loadSeq = 0; // the latest load: only it goes on to show the revaluation
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QWidget* m_panel = nullptr; // the currencies panel, kept across rebuilds
    QPushButton* m_record = nullptr;
    QPushButton* m_refresh = nullptr;
    QString m_recordKey;
    QString m_recordKeyFor;
};
