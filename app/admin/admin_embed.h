#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

struct RouteState;
class ThemedLabel;

namespace admin_embed {

// One embedded admin level on the root navigator: a title bar with a back arrow over the page.
// It resolves its opener with what the page closes with (invalid: left without a result).
class AdminLevelPage final : public QWidget {
    Q_OBJECT
public:
    AdminLevelPage(const QString& title, QWidget* page, QWidget* parent = nullptr);
    ~AdminLevelPage() override;

    QWidget* page() const { return m_page; }
    QString title() const;
    // True once the page closed with a true result.
    bool saved() const { return m_saved; }
    // The level holding `w`, or null.
    static AdminLevelPage* of(const QWidget* w);

    std::shared_ptr<RouteState> state() const { return m_state; }
    void finish(const QVariant& result);
    void markSaved() { m_saved = true; }

private:
    QWidget* m_page;
    ThemedLabel* m_title;
    bool m_saved = false;
    std::shared_ptr<RouteState> m_state;
};

// Opens the page `build` makes as an embedded admin level titled `title` on the root navigator
// and answers what it closes with; invalid when it could not open or was left without a result.
QCoro::Task<QVariant> adminOpen(QString title, std::function<QWidget*()> build);

// Closes the embedded admin level holding `screen` (or its window when it is not embedded); a
// true result marks the page as saved before stepping back.
void adminClose(QWidget* screen, const QVariant& result = QVariant());

} // namespace admin_embed
