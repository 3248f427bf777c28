#pragma once

#include "retail/sales/invoice_header_rules.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class RButton;
class RDateField;
class RStatusPill;
class QVBoxLayout;

// The "INVOICE #" column: the typed-number box of a new posting invoice or the saved number,
// and the arrows that step to the older and newer invoice.
class InvoiceNumberColumn : public QWidget {
    Q_OBJECT
public:
    struct Shown {
        bool showsBox = false;
        QString typedNumber;                 // the slot's typed number
        std::optional<QString> nextInvoiceNo; // the announced next number
        std::optional<QString> savedNumber;   // the edited invoice's number
        bool editedInvoice = false;
        bool stepping = false;
    };
    explicit InvoiceNumberColumn(QWidget* parent = nullptr);
    // Shows the shown; the box text follows the typed number unless the box has focus.
    void apply(const Shown& shown);

    QLineEdit* numberBox() const { return m_box; }
    QLabel* blankLine() const { return m_blank; }
    QLabel* savedLabel() const { return m_saved; }
    QToolButton* olderButton() const { return m_older; }
    QToolButton* newerButton() const { return m_newer; }

signals:
    void typedNumberChanged(const QString& text);
    void stepRequested(int step);

private:
    QLineEdit* m_box = nullptr;
    QLabel* m_blank = nullptr;
    QLabel* m_saved = nullptr;
    QToolButton* m_older = nullptr;
    QToolButton* m_newer = nullptr;
};

// The "DATE" field and the status pill.
class DocumentDateColumn : public QWidget {
    Q_OBJECT
public:
    explicit DocumentDateColumn(QWidget* parent = nullptr);
    void apply(const QDateTime& date, bool mayChange, const InvoiceHeaderRules::DocumentStatus& status);
    // Where the amounts-including-tax box goes.
    QVBoxLayout* extrasLayout() const { return m_extras; }

    RDateField* dateField() const { return m_date; }
    RStatusPill* statusPill() const { return m_pill; }

signals:
    void dateCommitted(const QDate& date);

private:
    RDateField* m_date = nullptr;
    RStatusPill* m_pill = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QVBoxLayout* m_extras = nullptr;
};

// The band over a saved invoice open for correction.
class InvoiceEditBand : public QWidget {
    Q_OBJECT
public:
    struct Shown {
        QString ref;
        std::optional<QString> marketplaceOrder; // the marketplace order id of `ref_no`
        QString payLine;
        bool stepping = false;
        bool saving = false;
        bool integerId = false;
        bool canDuplicate = false; // save-and-duplicate is there to run
        QString backLabel = QStringLiteral("Go Back");
    };
    explicit InvoiceEditBand(QWidget* parent = nullptr);
    void apply(const Shown& shown);
    // The attachments button sits between the arrows and Duplicate.
    void setAttachButton(QWidget* button);

    QLabel* refLabel() const { return m_ref; }
    QLabel* marketplaceLabel() const { return m_market; }
    QLabel* payLabel() const { return m_pay; }
    QToolButton* olderButton() const { return m_older; }
    QToolButton* newerButton() const { return m_newer; }
    RButton* duplicateButton() const { return m_duplicate; }
    RButton* memorizeButton() const { return m_memorize; }
    RButton* deleteButton() const { return m_delete; }
    RButton* backButton() const { return m_back; }

signals:
    void stepRequested(int step);
    void duplicateRequested();
    void memorizeRequested();
    void deleteRequested();
    void backRequested();

private:
    QLabel* m_ref = nullptr;
    QLabel* m_market = nullptr;
    QLabel* m_marketId = nullptr;
    QLabel* m_pay = nullptr;
    QToolButton* m_older = nullptr;
    QToolButton* m_newer = nullptr;
    QPointer<QWidget> m_attach;
    class QHBoxLayout* m_row = nullptr;
    RButton* m_duplicate = nullptr;
    RButton* m_memorize = nullptr;
    RButton* m_delete = nullptr;
    RButton* m_back = nullptr;
};
