#pragma once

// The back office's small kit: buttons with an optional key cap, card frames, section headings,
// figure tiles, status pills, filter chips, choice buttons and the placeholder of pages still to
// come. Every part is stateless: it shows what the calling screen hands it and reports presses
// through the callbacks it was given.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

// A key name drawn as a small rounded key cap ("F9"). On a dark (primary) fill it is drawn light
// on dark; otherwise dark on white.
class RKbd : public QLabel {
    Q_OBJECT
public:
    explicit RKbd(const QString& label, bool onDark = false, QWidget* parent = nullptr);
    bool onDark() const { return m_onDark; }

private:
    bool m_onDark;
};

class RButton : public QPushButton {
    Q_OBJECT
public:
    struct Style {
        bool primary;
        bool danger;
        bool big;
    };
    // Every named choice of a button. `icon` is the name of a shipped icon, drawn in the label's
    // colour, or a glyph put before the label; `kbd` a key name shown after the label as a cap.
    struct Options {
        QString icon = {};
        bool primary = false;
        bool danger = false;
        bool big = false;
        QString kbd = {};
    };

    static constexpr int kHeight = 32;
    static constexpr int kBigHeight = 42;
    static constexpr double kDisabledOpacity = 0.45;

    explicit RButton(const QString& label, const QString& icon = {}, QWidget* parent = nullptr)
        : RButton(label, icon, Style{false, false, false}, parent)
    {
    }
    RButton(const QString& label, const QString& icon, Style style, QWidget* parent = nullptr);
    // A button that runs `action` when pressed; with no action it is drawn at 45 % opacity and
    // pressing it does nothing.
    RButton(const QString& label, std::function<void()> action, const QString& icon, Style style,
            QWidget* parent = nullptr);
    RButton(const QString& label, std::function<void()> onPressed, const Options& options,
            QWidget* parent = nullptr);

    // No action to run: dimmed, and a press does nothing.
    bool inert() const { return m_inert; }
    // Primary wins over danger when both are asked for.
    bool isPrimary() const { return m_options.primary; }
    bool isDanger() const { return m_options.danger && !m_options.primary; }
    bool isBig() const { return m_options.big; }
    // The key cap after the label; null without `kbd`.
    RKbd* kbd() const { return m_kbd; }
    QString label() const { return m_label; }
    // The colours the button is drawn with.
    QColor fillColor() const;
    QColor labelColor() const;
    // No border for a primary button.
    std::optional<QColor> borderColor() const;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void build(std::function<void()> onPressed, bool wired = true);

    QString m_label;
    Options m_options;
    RKbd* m_kbd = nullptr;
    bool m_inert = false;
};

// `child` in the theme's card frame; `color` replaces the fill, `padding` the inner padding.
class RCard : public QFrame {
    Q_OBJECT
public:
    explicit RCard(QWidget* child, std::optional<int> padding = std::nullopt,
                   std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_child;
    QColor m_fill;
};

// A heading row: the text in capitals in the small, bold, faint, letter-spaced heading style,
// with `trailing` at the far right when given.
class RSectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit RSectionTitle(const QString& text, QWidget* trailing = nullptr,
                           QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text;
};

// A tile with one figure. The value stays on one line and is scaled down when too wide.
class RStatTile : public QFrame {
    Q_OBJECT
public:
    struct Fields {
        QString label;
        QString value;
        std::optional<QString> sub;
        std::optional<QColor> subColor;
        bool highlight = false;
        std::function<void()> onTap;
    };
    explicit RStatTile(const Fields& fields, QWidget* parent = nullptr);

    QLabel* labelText() const { return m_label; }
    QLabel* valueText() const { return m_value; }
    // Null without a sub-line.
    QLabel* subText() const { return m_sub; }
    // The point size the value is drawn at after fitting it into the tile.
    double valuePointSize() const;
    static constexpr double kValuePointSize = 22;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void fitValue();

    Fields m_fields;
    QLabel* m_label;
    QLabel* m_value;
    QLabel* m_sub = nullptr;
};

// The status kinds of status labels, each with a fixed text and background colour.
enum class RPillKind { paid, unpaid, overdue, partial, draft, cancelled, neutral, info };

struct RPillColors {
    QColor text;
    QColor background;
};
RPillColors pillColors(RPillKind kind);
// Every kind, in the order above.
QList<RPillKind> allPillKinds();
QString pillKindName(RPillKind kind);

// A capsule with a dot and a one-line label cut with an ellipsis, in the colours of its kind.
class RStatusPill : public QWidget {
    Q_OBJECT
public:
    RStatusPill(const QString& label, RPillKind kind, QWidget* parent = nullptr);
    RPillKind kind() const { return m_kind; }
    QString label() const { return m_label; }
    // The label as drawn in the current width.
    QString shownLabel() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    RPillKind m_kind;
};

// A chip of a filter row, 30 points high and fully rounded, with an optional count and a red
// attention dot.
class RFilterChip : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        std::optional<QString> count;
        bool selected = false;
        bool alert = false;
        std::function<void()> onTap;
    };
    static constexpr int kHeight = 30;

    RFilterChip(const QString& label, const Fields& fields, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    bool isSelected() const { return m_fields.selected; }
    bool hasAlert() const { return m_fields.alert; }
    QColor fillColor() const;
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString m_label;
    Fields m_fields;
};

// One option of a set of choices; `pinned` marks the user's remembered default, `amber` the
// amber accent.
class RChoiceButton : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        bool selected = false;
        std::function<void()> onTap;
        std::function<void()> onLongPress;
        bool pinned = false;
        bool amber = false;
    };
    RChoiceButton(const QString& label, const Fields& fields, QWidget* parent = nullptr);
    QColor accentColor() const;
    QColor fillColor() const;
    QColor borderColor() const;
    double borderWidth() const;
    QColor labelColor() const;
    bool isPinned() const { return m_fields.pinned; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString m_label;
    Fields m_fields;
    bool m_longPressed = false;
    class QTimer* m_pressTimer = nullptr;
};

// The placeholder screen for a sub-tab without a screen yet.
class RComingSoon : public QWidget {
    Q_OBJECT
public:
    RComingSoon(const QString& title, const QString& phase, QWidget* parent = nullptr);
    static QString line(const QString& phase);
    QLabel* titleLabel() const { return m_title; }
    QLabel* lineLabel() const { return m_line; }

private:
    QLabel* m_title;
    QLabel* m_line;
};
