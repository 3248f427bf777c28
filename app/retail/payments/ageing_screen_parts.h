#pragma once

// Pieces the receivables and payables screens both draw: a styled label, the amber notice, the
// centred spinner and the failure card with "Try again".

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
class RButton;
class RDataTable;
class RetailNavState;

namespace ageingui {

inline const QColor kAmber(0xB4, 0x53, 0x09);
inline const QColor kRed(0xC2, 0x2F, 0x2F);

QLabel* label(const QString& text, const QString& style, QWidget* parent = nullptr);
// Amber text and border on a 10 % amber fill.
QWidget* amberNotice(const QString& objectName, const QString& text, QWidget* parent);
QWidget* spinnerRow(const QString& objectName, QWidget* parent);
// A red cloud, `title`, the failure's `message` under it and a "Try again" button running
// `retry`; the card is named `prefix` + "Failure", its parts `prefix` + "FailureMessage" and
// `prefix` + "TryAgain".
QWidget* failureCard(const QString& prefix, const QString& title, const QString& message,
                     std::function<void()> retry);

// A "Refresh" button with the refresh icon, named `name`.
RButton* refreshButton(const QString& name, std::function<void()> run, QWidget* parent);

// The parts of an ageing screen under its header line, added to `layout` in this order: the
// notices and tiles (made again on each repaint), the spinner, the table named `title` and the
// footer line under it with a note at each end. Named `prefix` + "Spinner" and "Table".
struct ScreenFrame {
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    QWidget* spinner = nullptr;
    RDataTable* table = nullptr;
    QWidget* footer = nullptr;
    QBoxLayout* footRow = nullptr;
};
ScreenFrame addScreenFrame(QWidget* screen, QVBoxLayout* layout, const QString& prefix,
                           const QString& title, const QString& leftNote, const QString& rightNote);
// Removes (and deletes) what the body holds.
void clearBody(QVBoxLayout* bodyLayout);
// Shows the spinner while loading, the table when settled, else `failureCard` in the table's
// place; the failure card shown before goes.
void showState(QVBoxLayout* layout, const ScreenFrame& frame, QWidget*& failure, bool loading,
               bool failed, const std::function<QWidget*()>& failureCard);

// Whether a row's press may open the payment form titled `title` from `screen`: the books right
// to record in the payments module's `subTab` is granted (the check may ask for a manager), the
// screen is still there, and that form is not already on top of its navigation (a second press,
// or a double-click on the row's button, opens no second one). `nav` is the navigation around
// the screen, none when it has none.
struct FormOpening {
    bool go = false;
    RetailNavState* nav = nullptr;
};
QCoro::Task<FormOpening> mayOpenForm(QPointer<QWidget> screen, QString subTab, QString title);

} // namespace ageingui
