#pragma once

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class KitButton;
class QLabel;
class QWidget;
class RAlertDialog;
class ThemedLabel;

// The pieces the document dialogs (shipping, terms, note, line discount) share.
namespace docdialog {

// Bold title with a muted line under it (no line when `subtitle` is empty).
QWidget* titleBlock(const QString& title, const QString& subtitle);
// A section label in capitals followed by a thin rule.
QWidget* sectionLabel(const QString& text);
// Body text; `colour` when given, else the theme's muted text.
ThemedLabel* note(const QString& text, std::optional<QColor> colour = std::nullopt);
// An information icon before `label` (which the caller keeps to change its text).
QWidget* withInfoIcon(QLabel* label);
// A summary line: `label` at the left, `value` at the right (bold when asked).
QWidget* summaryRow(const QString& label, QLabel* value, bool bold = false);
ThemedLabel* summaryValue(bool bold);
// A light box framing the summary rows.
QWidget* summaryBox(const QList<QWidget*>& rows);
QWidget* rule();
// "Cancel" closing with nothing and "OK" running `submit`.
QList<QWidget*> cancelAndOk(std::function<void()> submit);
// Shows `content` under `title`, `width` wide, with "Cancel" and "OK" (which runs `submit` while
// the content lives); resolves with what the dialog closed with (invalid: none).
QCoro::Task<QVariant> show(QWidget* context, QWidget* title, QWidget* content,
                           std::function<void()> submit, int width);
// The same with the caller's own buttons.
QCoro::Task<QVariant> showWithActions(QWidget* context, QWidget* title, QWidget* content,
                                      QList<QWidget*> actions, int width);
// Closes the dialog holding `w` with `value`.
void close(QWidget* w, const QVariant& value);

} // namespace docdialog
