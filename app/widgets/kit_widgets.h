#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>

struct AppTheme;

// The least height of anything a finger taps on the register's screens and dialogs.
constexpr int kMinTouchHeight = 44;

// Sets the text colour of a label-like widget so that it holds under the application style sheet.
void setTextColour(QWidget* w, const QColor& c);

// A text style: font, colour, line height (a multiple of the size; 0: the font's own) and
// letter spacing in pixels.
struct TextStyle {
    QFont font;
    QColor color;
    double height = 0;
    double letterSpacing = 0;
};
using TextStyleFn = std::function<TextStyle(const AppTheme&)>;

// A label whose style is worked out from the active theme, again whenever the theme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, TextStyleFn style, QWidget* parent = nullptr);
    void setStyledText(const QString& text);
    QString styledText() const { return m_text; }
    TextStyle textStyle() const;

private:
    void restyle();
    QString m_text;
    TextStyleFn m_style;
};

// The kit's spinner: a ring segment in one colour, turning while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, double stroke, std::function<QColor()> colour, QWidget* parent = nullptr);
    QColor colour() const { return m_colour(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void tick();
    int m_size;
    double m_stroke;
    std::function<QColor()> m_colour;
    int m_angle = 0;
    int m_timer = 0;
};

// The kit's one button: filled (raised), outlined or text, in the primary, error or fixed danger
// colours. Colours are read from the active theme at paint time.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Variant { Filled, Outlined, Text };
    enum class Tone { Primary, Error, Danger };

    KitButton(const QString& label, Variant variant, Tone tone, QWidget* parent = nullptr);

    // Empty: the button is disabled.
    void setAction(std::function<void()> action);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setLeadingIcon(const QIcon& icon);
    // A fixed colour in place of the tone's (a filled button then labels in white); invalid:
    // back to the tone.
    void setAccent(const QColor& accent);
    Variant variant() const { return m_variant; }
    Tone tone() const { return m_tone; }

    QColor fillColor() const;  // transparent when not filled
    QColor frameColor() const; // transparent when unframed
    QColor labelColor() const;

    QLabel* labelWidget() const { return m_label; }
    QLabel* iconWidget() const { return m_icon; }
    Spinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    Variant m_variant;
    Tone m_tone;
    QColor m_accent;
    bool m_loading = false;
    std::function<void()> m_action;
    QLabel* m_icon;
    QLabel* m_label;
    Spinner* m_spinner;
};

// The fixed red of dangerous confirmations.
inline QColor dangerRed()
{
    return QColor(0xC2, 0x2F, 0x2F);
}

// A compact close button drawing a cross of `glyphSize` in the colour `colour` gives.
class CloseGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    CloseGlyphButton(int glyphSize, int minSide, std::function<QColor()> colour,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_side, m_side}; }
    QColor glyphColour() const { return m_colour(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_glyph;
    int m_side;
    std::function<QColor()> m_colour;
};

#include <QScrollArea>

// A scroll area that asks for the whole height of its content, so a frame grows to fit and only
// scrolls once a cap on its height is reached.
class FitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FitScrollArea(QWidget* inner, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
};
