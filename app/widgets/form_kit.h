#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

struct AppTheme;
class QLabel;
class QVBoxLayout;

// The light kit of the register's full-page settings forms, in "PTSans" and the active theme's
// colours; every part follows the theme when it changes.
namespace form_kit {

// The roles the kit draws with, a missing role falling back as the kit defines.
struct Colours {
    QColor primary, onPrimary, surface, onSurface;
    QColor onSurfaceVariant;        // on-surface where the theme has none
    QColor outlineVariant;          // on-background where the theme has none
    QColor surfaceContainerHighest; // surface where the theme has none
};
Colours coloursOf(const AppTheme& theme);
// The fill of fields and picker rows: surface-container-highest at 35 %.
QColor fieldFill(const Colours& c);

inline const QString kFontFamily = QStringLiteral("PTSans");

} // namespace form_kit

// A part of the kit: redraws itself from a theme (the active one unless a test hands another).
class FormKitPart {
public:
    virtual ~FormKitPart() = default;
    virtual void applyTheme(const AppTheme& theme) = 0;
};

class PageHeaderCard : public QWidget, public FormKitPart {
    Q_OBJECT
public:
    PageHeaderCard(const QString& icon, const QString& title, const QString& subtitle,
                   QWidget* parent = nullptr);
    void applyTheme(const AppTheme& theme) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_tile;
    form_kit::Colours m_colours;
};

class FormCard : public QWidget, public FormKitPart {
    Q_OBJECT
public:
    explicit FormCard(const QList<QWidget*>& children, QWidget* parent = nullptr);
    void applyTheme(const AppTheme& theme) override;
    QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    form_kit::Colours m_colours;
};

class AppTextField : public QLineEdit, public FormKitPart {
    Q_OBJECT
public:
    AppTextField(const QString& hint, const QString& icon, QWidget* parent = nullptr);
    void applyTheme(const AppTheme& theme) override;
    QColor iconColour() const { return m_colours.onSurfaceVariant; }
    QColor fillColour() const { return form_kit::fieldFill(m_colours); }

private:
    QString m_icon;
    QAction* m_leading = nullptr;
    form_kit::Colours m_colours;
};

class AppPickerField : public QWidget, public FormKitPart {
    Q_OBJECT
public:
    AppPickerField(const QString& label, const QString& icon, std::function<void()> onTap,
                   QWidget* parent = nullptr);
    void applyTheme(const AppTheme& theme) override;
    void setLabel(const QString& label);
    QString label() const;
    bool isTappable() const { return static_cast<bool>(m_onTap); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_icon;
    QLabel* m_label;
    QLabel* m_leading;
    QLabel* m_chevron;
    std::function<void()> m_onTap;
    form_kit::Colours m_colours;
};

class AppPrimaryButton : public QWidget, public FormKitPart {
    Q_OBJECT
public:
    // Without an action the button shows disabled.
    AppPrimaryButton(const QString& label, const QString& icon, std::function<void()> onPressed,
                     QWidget* parent = nullptr);
    void applyTheme(const AppTheme& theme) override;
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_icon;
    QLabel* m_label;
    QLabel* m_leading;
    std::function<void()> m_onPressed;
    form_kit::Colours m_colours;
};

// The caption above a field: 13, bold, on-surface, 6 below it.
QWidget* fieldLabel(QWidget* context, const QString& caption);
