#pragma once

// The currencies the business deals in: the home currency, every other active one with today's
// rate and where it came from, turning a currency on or off, and per currency the dialog of the
// rates typed in by date. The backend keeps the list and the rates.

#include "retail/widgets/r_alert_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class KitButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Today's rate of one currency as the panel knows it: not answered yet, answered with no rate,
// or the rate record (`rate`, `source`, `date`).
struct CurrencyRateState {
    bool answered = false;
    std::optional<QJsonObject> record;
};

// "…" while loading, "—" without a rate, else "1 USD = 1.3650 CAD" (4 decimals; "—" in the
// rate's place when it does not read as a number).
QString currencyRateText(const QString& code, const QString& home, const CurrencyRateState& rate);
// The small line under the rate; empty for a source the panel does not name.
QString currencyRateSource(const CurrencyRateState& rate);
// A value shown as the backend sent it: text as it is, a number in its shortest form, nothing
// for null or missing.
QString currencySentText(const QJsonValue& value);
// A typed rate: commas removed, trimmed, read as a number; none unless it is above 0.
std::optional<double> typedExchangeRate(const QString& text);

class CurrencyListPanel : public QWidget {
    Q_OBJECT
public:
    explicit CurrencyListPanel(QWidget* parent = nullptr);
    ~CurrencyListPanel() override;

    // Waits for the business's currencies (reloaded when forced), then asks today's rate of
    // every active currency but the home one; each answer shows as it lands.
    QCoro::Task<void> _load(bool force = false);
    QCoro::Task<void> _turnOn();
    QCoro::Task<void> _turnOff(QString code);
    QCoro::Task<void> _openRates(QString code);
    void build();

    bool busy() const { return m_busy; }
    const QHash<QString, CurrencyRateState>& rates() const { return m_rates; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchRate(QString code, QDate day);

    QHash<QString, CurrencyRateState> m_rates;
    bool m_busy = false;
    bool m_narrow = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_card = nullptr;
};

// The rates dialog's content: one currency's typed rates by date and the entry row for a new
// one. Lives only while the dialog is open.
class ExchangeRatesDialog : public QWidget {
    Q_OBJECT
public:
    // `narrow`: a phone's width, where the date takes a line of its own above the rate.
    ExchangeRatesDialog(QString code, QString home, QDate today, bool narrow = false,
                        QWidget* parent = nullptr);
    ~ExchangeRatesDialog() override;

    QCoro::Task<void> reload();
    QCoro::Task<void> save();
    void setChosenDate(const QDate& date);
    void build();

    QDate chosenDate() const { return m_date; }
    // The dates the picker offers: 1 January 2000 to a year after today.
    QDate firstDate() const { return QDate(2000, 1, 1); }
    QDate lastDate() const { return m_today.addDays(365); }
    QLineEdit* rateField() const { return m_field; }
    KitButton* saveButton() const { return m_save; }
    QPushButton* dateButton() const { return m_dateButton; }
    const std::optional<QString>& message() const { return m_message; }
    const QJsonArray& rows() const { return m_rows; }
    bool loaded() const { return m_loaded; }

private:
    QString m_code;
    QString m_home;
    QDate m_today;
    QDate m_date;
    QJsonArray m_rows;
    std::optional<QString> m_message;
    bool m_loaded = false;
    bool m_saving = false;
    QLineEdit* m_field = nullptr;
    KitButton* m_save = nullptr;
    QPushButton* m_dateButton = nullptr;
    QLabel* m_messageLabel = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

// A back-office message dialog of a set width (and, when given, height), narrowed to the window
// where the window is smaller.
class SizedAlertDialog : public RAlertDialog {
    Q_OBJECT
public:
    SizedAlertDialog(const Fields& fields, int width, std::optional<int> height = std::nullopt,
                     QWidget* parent = nullptr);
    QRect placeIn(const QSize& area) override;

private:
    int m_width;
    std::optional<int> m_height;
};

// Shows the rates dialog of `code` over the window of `context`; completes when it closes.
QCoro::Task<void> showExchangeRates(QWidget* context, QString code);
