#pragma once

// How this machine writes report figures (negatives, red, thousands, no cents) and what a printed
// report's header and footer carry; one format for every report, kept in the preference
// "report_format_v1" and passed to open viewers through ReportFormat::current().

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class RAlertDialog;

struct ReportFormat {
    static inline const QString kPrefsKey = QStringLiteral("report_format_v1");

    QString negative = QStringLiteral("minus"); // "minus", "brackets" or "trailing"
    bool red = true;                            // negative money figures drawn in red
    bool thousands = false;                     // money divided by 1000
    bool noCents = false;                       // money rounded to whole units, no decimals
    bool companyName = true;                    // printed header
    bool datePrepared = true;                   // printed "prepared" line
    bool timePrepared = true;
    bool basis = true; // printed header names cash or accrual
    QString footer;    // an extra printed line

    // Only the figures' form counts: minus, not in thousands, with cents.
    bool isDefault() const;
    // A money figure: "-$1,234,567.89", "($1,234,567.89)", "$1,234,567.89-", "-$1,234.57",
    // "-$1,234,568", "-$1,235"; figures above −0.005 (or rounding to 0 without cents) carry no
    // sign.
    QString money(double amount) const;

    QJsonObject toJson() const;
    // Unknown negatives read "minus"; flags on unless exactly false (thousands and no cents off
    // unless exactly true).
    static ReportFormat fromJson(const QJsonObject& map);

    // The format in force (the default until load or save replaces it).
    static class ReportFormatNotifier& current();
    // Makes the stored format current; nothing stored or unreadable leaves it as it is.
    static void load();
    // Makes `format` current, then stores it; a failed write is ignored.
    static QCoro::Task<void> save(ReportFormat format);

    friend bool operator==(const ReportFormat&, const ReportFormat&) = default;
};

class ReportFormatNotifier : public QObject {
    Q_OBJECT
public:
    const ReportFormat& value() const { return m_value; }
    void setValue(const ReportFormat& format);

signals:
    // Each time the value is replaced.
    void changed();

private:
    ReportFormat m_value;
};

// The "Customize Report" dialog over a working copy: every change of a control replaces
// `working` and redraws the sample; "Revert" puts back the default; "OK" closes it with the
// value "ok", "Cancel" with none. Two columns, or one above the other when `stacked`.
RAlertDialog* buildCustomizeReportDialog(std::shared_ptr<ReportFormat> working,
                                         bool stacked = false);
// Shows the dialog over `context`; "OK" saves the working copy, its footer trimmed.
QCoro::Task<void> showCustomizeReport(QWidget* context);
