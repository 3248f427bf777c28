/*
 * Builds a small page from a title and one wrapped line, and shows it in one of two ways. With a
 * navigation state, the page is handed over as a callback that builds it; without one, it becomes
 * a separate window that is shown at once and returned. Both ways share one builder, whose window
 * flag adds the closing controls.
 */
#include "retail/nav/plain_target_page.h"

#include "retail/nav/retail_nav.h"
#include "retail/widgets/r_kit_style.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The page's heading and line; a window page adds its Close button and Escape.
QWidget* plainTargetPage(const QString& title, const QString& line, QWidget* windowParent,
                         bool asWindow)
{
    auto* page = asWindow ? new QWidget(windowParent, Qt::Window) : new QWidget;
    page->setObjectName(QStringLiteral("plain-target-page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("plain-target-title"));
    heading->setStyleSheet(
        QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    auto* text = new QLabel(line);
    text->setObjectName(QStringLiteral("plain-target-line"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    col->addWidget(heading);
    col->addWidget(text);
    col->addStretch(1);
    if (asWindow) {
        // Qt deletes the page once it has closed, so the pointer returned to the caller dangles
        // from then on.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->setWindowTitle(title);
        auto* close = new QPushButton(QStringLiteral("Close"));
        QObject::connect(close, &QPushButton::clicked, page, &QWidget::close);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
        QObject::connect(escape, &QShortcut::activated, page, &QWidget::close);
        col->addWidget(close, 0, Qt::AlignRight);
        page->resize(420, 180);
    }
    return page;
}

} // namespace

QWidget* showPlainTargetPage(QWidget* context, const QString& title, const QString& line,
                             RetailNavState* nav)
{
    if (nav) {
        // Title and line are captured by value, so the callback does not depend on this call's
        // arguments still being alive.
        nav->pushDrill(RetailDrillPage(title, [title, line] {
            return plainTargetPage(title, line, nullptr, false);
        }));
        return nullptr;
    }
    // The context's top-level window becomes the parent, so the page is destroyed with it.
    QWidget* page = plainTargetPage(title, line, context ? context->window() : nullptr, true);
    page->show();
    return page;
}
