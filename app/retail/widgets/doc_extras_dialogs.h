#pragma once

#include "retail/purchases/pay_term.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class FormSegments;

// A choice chip of the terms dialog: a named term of the list, or a quick "Net n".
struct PayTermChip {
    QString label;
    bool selected = false;
    int entry = -1; // index in the terms list; -1 for a quick chip
    int days = 0;   // the quick chip's number
};

// What the payment terms dialog shows and returns, without a display. `today` is the date
// the due preview and the date-driven terms count from.
class PayTermForm {
public:
    PayTermForm(const PayTerm& present, QDate today);

    // The entries of the answer that are maps.
    void setTerms(const QJsonArray& answer);
    const QList<QJsonObject>& terms() const { return m_terms; }

    // The named chips (active entries) when there is a terms list, else the six quick chips.
    QList<PayTermChip> chips() const;
    void chooseTerm(int entry);
    void chooseQuick(int days);
    // Typed into the field: digits only; drops the chosen named term.
    void typeNumber(const QString& text);
    void setType(const QString& type) { m_type = type; }

    QString numberText() const { return m_numberText; }
    QString type() const { return m_type; }
    std::optional<qint64> termsId() const { return m_termsId; }
    QString termsName() const { return m_termsName; }

    int entered() const;
    // "Due on receipt" or "Due MM/dd/yyyy".
    QString due() const;
    PayTerm result() const;
    // The number of days from `today` a terms list entry gives.
    static int daysOf(const QJsonObject& entry, QDate today);

private:
    QDate m_today;
    QString m_numberText;
    QString m_type;
    std::optional<qint64> m_termsId;
    QString m_termsName;
    QList<QJsonObject> m_terms;
};

// The terms dialog's content; OK (or Enter in the field) closes it with a PayTerm.
class PayTermDialog : public QWidget {
    Q_OBJECT
public:
    PayTermDialog(const PayTerm& present, QDate today, QWidget* parent = nullptr);
    PayTermForm& form() { return m_form; }
    QLineEdit* numberField() const { return m_number; }
    FormSegments* typeChoice() const { return m_type; }
    QLabel* dueLabel() const { return m_due; }
    QWidget* chipRow() const { return m_chips; }
    // Takes the terms list's answer (while open).
    void setTerms(const QJsonArray& answer);
    void submit();

private:
    void rebuildChips();
    void refresh();

    PayTermForm m_form;
    QWidget* m_chips = nullptr;
    QLabel* m_heading = nullptr;
    QLineEdit* m_number = nullptr;
    FormSegments* m_type = nullptr;
    QLabel* m_due = nullptr;
};

// The most characters the sale note takes.
inline constexpr int kSaleNoteMax = 500;

// The sale note dialog's content: a text of at most 500 characters with a counter.
class SaleNoteDialog : public QWidget {
    Q_OBJECT
public:
    explicit SaleNoteDialog(const QString& note, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return m_edit; }
    QLabel* counter() const { return m_counter; }
    void submit();

private:
    QPlainTextEdit* m_edit = nullptr;
    QLabel* m_counter = nullptr;
};

// Asks for the document's payment terms; none on Cancel. Writes nothing.
QCoro::Task<std::optional<PayTerm>> showPayTermDialog(QWidget* context, PayTerm present);
// Asks for the document's note; the trimmed text (possibly ""), none on Cancel.
QCoro::Task<std::optional<QString>> showSaleNoteDialog(QWidget* context, QString note);
