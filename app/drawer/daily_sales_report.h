#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <optional>

class AppBarWidget;
class KitButton;
class QLabel;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

// The period a preset stands for: calendar days and the store's closing time. Unset bounds send
// nothing.
struct DsrPeriod {
    std::optional<QDate> fromDate, toDate;
    std::optional<QTime> fromTime, toTime;
};

namespace dsr_screen {

// "HH:mm[:ss]" as a time of day; anything unreadable gives 00:00.
QTime parseClosingTime(const QString& text);
// The bounds of a preset key at `now` with the closing time. Steps are calendar days, so a
// change to or from summer time never lands on the wrong day.
DsrPeriod periodFor(const QString& key, const QDateTime& now, const QTime& closing);
// The table text size for a window width.
int textSize(int width);
// The share of the window width the report's blocks take (the period card: `periodCard`).
double blockShare(int width, bool periodCard = false);
// Stat cards to a line.
int statCardsPerLine(int width);
// Money text: the symbol then two decimals; unreadable counts as 0.
QString money(const QString& symbol, const QString& value);
// A share with one decimal and "%".
QString pctStr(const QVariant& value);

} // namespace dsr_screen

// One bound of a custom period: its label, a date box and a time box with a clear mark.
class _DateTimePickerTile final : public QWidget {
    Q_OBJECT
public:
    _DateTimePickerTile(const QString& label, QWidget* parent = nullptr);
    void display(const std::optional<QDate>& date, const std::optional<QTime>& time);
    QString dateText() const;
    QString timeText() const;

signals:
    void pickDate();
    void pickTime();
    void clearTime();

private:
    QLabel* m_date = nullptr;
    QLabel* m_time = nullptr;
    QWidget* m_clear = nullptr;
};

// The register's daily sales and Z report screen.
class DailySalesReport final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoInternet = QStringLiteral("Please Connect to Internet to see DSR.");
    static inline const QString kServerError =
        QStringLiteral("Server error loading DSR. Please try again.");
    static inline const QString kSelectDates = QStringLiteral("Please select From and To dates");

    explicit DailySalesReport(QWidget* parent = nullptr);

    // Loads the report of the state's period; never fails to its caller.
    QCoro::Task<void> getDATA();
    void applyPreset(const QString& key);
    void showCustom();
    void apply();
    void clearFilter();

    bool isLoading() const { return m_isLoading; }
    bool hasReport() const { return m_hasReport; }
    QString message() const { return m_message; }
    QString preset() const { return m_preset; }
    bool customRangeShown() const { return m_showCustomRange; }
    const DsrPeriod& period() const { return m_period; }
    void setPeriod(const DsrPeriod& period);
    QString currencySymbol() const { return m_currencySymbol; }
    QString storeClosingTime() const { return m_storeClosingTime; }
    KitButton* printButton() const { return m_print; }
    AppBarWidget* appBar() const { return m_bar; }
    // The report page's content (rebuilt on each change of the provider).
    QWidget* reportPage() const { return m_content; }
    // Completes when the load in flight (if any) has ended.
    QCoro::Task<void> loadClosingTimeFromDb();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> printReport();
    void showState();
    void rebuild();
    void pickDate(bool from);
    void pickTime(bool from);

    bool m_isLoading = false;
    bool m_hasReport = false;
    QString m_message = kNoInternet;
    QString m_currencySymbol;
    QString m_preset = QStringLiteral("today");
    bool m_showCustomRange = false;
    DsrPeriod m_period;
    QString m_storeClosingTime = QStringLiteral("00:00:00");
    quint64 m_loadSerial = 0;
    int m_builtWidth = -1;

    AppBarWidget* m_bar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_messageLabel = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    KitButton* m_print = nullptr;
};
