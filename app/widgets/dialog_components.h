#pragma once

#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QIcon>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

struct ButtonOptions {
    QIcon icon;
    bool isPrimary = false;
    bool isDestructive = false;
    bool isLoading = false;
    // None: as wide as its content; infinity: the full available width.
    std::optional<double> width;
};

struct ButtonRowOptions {
    bool isConfirmDestructive = false;
    bool isLoading = false;
};

enum class KeyboardType { Text, Number, Decimal, Phone, Email, Multiline };

struct InputFieldOptions {
    std::optional<KeyboardType> keyboardType;
    int maxLines = 1;
    // Answers an error text for a bad value, none for a good one.
    std::function<std::optional<QString>(const QString&)> validator;
};

// The cancel/confirm pair: side by side from a window width of 600, stacked below it with the
// confirm button on top. It follows the window as it is resized.
class ButtonRow : public QWidget {
    Q_OBJECT
public:
    ButtonRow(KitButton* cancel, KitButton* confirm, QWidget* parent = nullptr);
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }
    bool isSideBySide() const { return m_sideBySide; }
    // Lays the pair out for a window `width` wide.
    void layoutFor(double width);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KitButton* m_cancel;
    KitButton* m_confirm;
    QPointer<QWidget> m_watched;
    bool m_sideBySide = true;
    bool m_laidOut = false;
};

// A labelled form field; the frame turns error-coloured while the validator reports an error.
class InputField : public QWidget {
    Q_OBJECT
public:
    InputField(const QString& hint, const QString& label, const QIcon& leadingIcon,
               const InputFieldOptions& options, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_line; }          // single-line fields
    QPlainTextEdit* textEdit() const { return m_multi; }    // fields of more than one line
    QString text() const;
    ThemedLabel* label() const { return m_label; }
    // Runs the validator; answers whether the value is good and shows the error otherwise.
    bool validate();
    std::optional<QString> errorText() const { return m_error; }

private:
    QWidget* editor() const;
    ThemedLabel* m_label;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    ThemedLabel* m_errorLabel;
    std::function<std::optional<QString>(const QString&)> m_validator;
    std::optional<QString> m_error;
};

// A card tinted with a fixed colour (the warning orange).
class TintedCard : public QWidget {
    Q_OBJECT
public:
    TintedCard(const QColor& tint, QWidget* parent = nullptr);
    QColor fill() const;
    QColor frame() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_tint;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
};

struct CardDecoration {
    QColor color;
    double radius = 8;
    QList<BoxShadow> shadows;
};

class QPainter;
// Paints a decoration into `r` (shadows approximated by widening translucent rings).
void paintDecoration(QPainter& p, const QRectF& r, const CardDecoration& d);

// The ready-made parts of every register dialog; colours come from the active theme.
class DialogComponents {
public:
    static KitButton* button(std::function<void()> onPressed, const QString& label,
                             const ButtonOptions& options = {});
    static ButtonRow* buttonRow(const QString& cancelLabel, const QString& confirmLabel,
                                std::function<void()> onCancel, std::function<void()> onConfirm,
                                const ButtonRowOptions& options = {});
    static InputField* inputField(const QString& hint, const QString& label,
                                  const QIcon& leadingIcon, const InputFieldOptions& options = {});
    static QWidget* loadingIndicator(const std::optional<QString>& message = std::nullopt);
    static QWidget* infoCard();

    static constexpr double kInfinite = std::numeric_limits<double>::infinity();
};

class DialogTextStyles {
public:
    static TextStyle getTitle(const AppTheme& theme);
    static TextStyle getSubtitle(const AppTheme& theme);
    static TextStyle getBody(const AppTheme& theme);
    static TextStyle getLabel(const AppTheme& theme);
    // The same, read from the theme active where `context` is shown.
    static TextStyle getTitle(const QWidget* context);
    static TextStyle getSubtitle(const QWidget* context);
    static TextStyle getBody(const QWidget* context);
    static TextStyle getLabel(const QWidget* context);
};

class DialogTheme {
public:
    static CardDecoration getCardDecoration(const QWidget* context,
                                            std::optional<QColor> backgroundColor = std::nullopt,
                                            bool elevated = false);
    static QList<BoxShadow> lightShadow();
};

// Whether a button row stands side by side at this window width (a width that is not a
// number counts as wide).
bool buttonRowSideBySide(double width);
