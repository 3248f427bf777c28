/*
 * Supplies the parts of an admin dialog: a themed title row, the alert dialog built around a given
 * content, and a way to empty a container before it is filled again.
 */
#include "admin/widgets/admin_dialog.h"

#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLayout>

namespace AdminDialog {

QWidget* titleRow(const QString& glyph, const QString& text)
{
    // Created without a parent, so the caller must hand the row to an owner, for example as the
    // title of build().
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new ThemedLabel(glyph, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 20, 400), t.primary, 0, 0};
    });
    icon->setObjectName(QStringLiteral("kb_admin_dialog_icon"));
    layout->addWidget(icon);
    auto* label = new ThemedLabel(text, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    label->setObjectName(QStringLiteral("kb_admin_dialog_title"));
    // The stretch gives the text all the width the icon leaves over.
    layout->addWidget(label, 1);
    return row;
}

RAlertDialog* build(QWidget* title, QWidget* content, const QList<QWidget*>& actions, int width)
{
    // Fixes the width of the content alone; title and actions are passed on unchanged. The content
    // must not be null.
    content->setFixedWidth(width);
    RAlertDialog::Fields f;
    f.title = title;
    f.content = content;
    f.actions = actions;
    f.scrollable = true;
    return new RAlertDialog(f);
}

void clear(QWidget* host)
{
    // findChildren() returns a list of its own, so the children can be changed during the loop.
    // Each is hidden at once because deleteLater() waits for the event loop, and the old widgets
    // would otherwise stay visible beside the new ones. The host must have a layout.
    for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        host->layout()->removeWidget(child);
        child->deleteLater();
    }
}

} // namespace AdminDialog
