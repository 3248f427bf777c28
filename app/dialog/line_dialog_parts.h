#pragma once

// Small pieces shared by the register's cart-line and order dialogs: a decorated card, themed
// labels, selectable chips, icons from the shipped files and money text.

#include "dialog/order_keys.h"
#include "widgets/kit_widgets.h"

#include <QAbstractButton>
#include <QIcon>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class KitButton;
class QLineEdit;
class QBoxLayout;
class QLayout;
class QVBoxLayout;

namespace linedlg {

enum class Tone { Body, Muted, Accent, Error, Title };

// A label in the active theme: `px` pixels, CSS-style `weight`, coloured by `tone`.
ThemedLabel* label(const QString& text, Tone tone = Tone::Body, double px = 13, int weight = 400,
                   QWidget* parent = nullptr);

// An icon shipped under assets/icons, in a colour of the active theme (accent when not given).
QIcon icon(const QString& name, std::optional<QColor> colour = std::nullopt, int side = 20);
// The same icon as a fixed-size label, recoloured when the theme changes.
QWidget* iconView(const QString& name, int side = 20, Tone tone = Tone::Accent);

// A rounded card with the theme's card decoration; children go into column().
class DecoratedCard : public QWidget {
    Q_OBJECT
public:
    explicit DecoratedCard(QWidget* parent = nullptr, int padding = 16);
    QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_column;
};

// A chip or type button that shows whether it is selected: filled in the primary colour when it
// is, outlined otherwise.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceChip(const QString& text, const QString& iconName = QString(), QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    void setLabel(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_iconName;
    bool m_selected = false;
};

// An on/off switch.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, kMinTouchHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A thin line across a card.
QWidget* divider();

// A row holding an icon and a text, both in `tone`.
QWidget* iconTextRow(const QString& iconName, const QString& text, Tone tone = Tone::Muted,
                     double px = 12, ThemedLabel** labelOut = nullptr);

// Shows `prefix` (a currency symbol) inside the start of a field, after its leading icon.
void setFieldPrefix(QLineEdit* field, const QString& prefix);
// The prefix a field shows, empty when none.
QString fieldPrefix(const QLineEdit* field);

// Closes the modal holding `inside` with `value` (invalid: no result).
void closeDialog(QWidget* inside, const QVariant& value = QVariant());
// Ends a confirm: a failure shows the dialog's snack-bar prefix and the error and keeps the
// dialog open; done closes it with `doneValue`; a refusal changes nothing.
void finishOutcome(QWidget* dlg, const DialogOutcome& outcome, const QString& errorPrefix,
                   const QVariant& doneValue = true);
// Deletes every item of a layout (a loading view giving way to the form).
void clearLayout(QLayout* layout);
// The card at the top of a dialog: an icon, a title and a line under it.
QWidget* headerCard(const QString& iconName, const QString& title, const QString& subtitle,
                    ThemedLabel** titleOut = nullptr);
// A text button with a close icon on the left and a raised primary button on the right.
QWidget* textAndRaisedButtons(const QString& cancelLabel, const QString& confirmLabel,
                              const QString& confirmIcon, std::function<void()> onCancel,
                              std::function<void()> onConfirm, KitButton** cancelOut,
                              KitButton** confirmOut);

// Sets a button busy: it shows its progress and takes no clicks until set idle again.
void setBusy(KitButton* button, bool busy);
// Replaces the visible label of a kit button.
void setButtonText(KitButton* button, const QString& text);

// The symbol and the amount to 2 decimals ("$12.50").
QString money(const QString& symbol, double amount);

} // namespace linedlg
