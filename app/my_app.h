#pragma once

#include "navigator.h"

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

// The root view of the main window: the app-wide theme, the root navigator with its named
// routes and first screen, and the wrapper around every page.
class MyApp final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("KavroBooks");
    static inline const QString kCustomerDisplayRoute = QStringLiteral("/customer_display");

    explicit MyApp(QWidget* parent = nullptr);

    // Adds a wrapper around every page of every route; wrappers added earlier sit further out.
    // Root views made afterwards use it.
    static void addPageWrapper(PageWrapper wrap);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void showNotice(const QString& text);
    void showSupportBadge(int unread);

    QFrame* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_supportBadge = nullptr;
};
