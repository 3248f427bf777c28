#include "ui_widgets/asset_icon.h"

#include "platform/assets.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace asset_icons {

QStringList shippedNames()
{
    return {QStringLiteral("person"), QStringLiteral("lock"),
            // The register shells' bars.
            QStringLiteral("home"), QStringLiteral("category"), QStringLiteral("cart"),
            // The back-office tables.
            QStringLiteral("calendar"), QStringLiteral("date_range"), QStringLiteral("filter"),
            QStringLiteral("download"), QStringLiteral("mail"),
            // The cart-line and order dialogs.
            QStringLiteral("edit"), QStringLiteral("percent"), QStringLiteral("money"),
            QStringLiteral("note"), QStringLiteral("restaurant"), QStringLiteral("person_add"),
            QStringLiteral("truck"), QStringLiteral("box"), QStringLiteral("gift"),
            QStringLiteral("star"), QStringLiteral("ticket"), QStringLiteral("tag"),
            QStringLiteral("split"), QStringLiteral("smile"), QStringLiteral("plus"),
            QStringLiteral("close"), QStringLiteral("info"), QStringLiteral("check_circle"),
            QStringLiteral("tune"),
            // The homes' server status bar and unreachable dialog.
            QStringLiteral("error"), QStringLiteral("computer"), QStringLiteral("refresh"),
            QStringLiteral("play"),
            // The floating register controls, the size pickers, the notification panel, the
            // form kit and the code scanner.
            QStringLiteral("grid"), QStringLiteral("till"), QStringLiteral("money_off"),
            QStringLiteral("play_circle"), QStringLiteral("pause_circle"), QStringLiteral("table"),
            QStringLiteral("clear_all"), QStringLiteral("menu"), QStringLiteral("height"),
            QStringLiteral("bell"), QStringLiteral("chevron_right"), QStringLiteral("label"),
            QStringLiteral("qr_scan"),
            // The register homes, their bar, side menu and password reset.
            QStringLiteral("clock"), QStringLiteral("wifi"), QStringLiteral("credit_card"),
            QStringLiteral("cloud"), QStringLiteral("help"), QStringLiteral("search"),
            QStringLiteral("person_search"), QStringLiteral("shopping_bag"),
            QStringLiteral("arrow_forward"), QStringLiteral("arrow_back"),
            QStringLiteral("scooter"), QStringLiteral("logout"), QStringLiteral("monitor"),
            QStringLiteral("storage"),
            // The cloud card history's rows.
            QStringLiteral("pie_chart"), QStringLiteral("cancel"), QStringLiteral("do_not_disturb"),
            QStringLiteral("signal_off"), QStringLiteral("hourglass"), QStringLiteral("undo"),
            QStringLiteral("replay"), QStringLiteral("task_alt"), QStringLiteral("error_outline"),
            // The quick-service layout editor.
            QStringLiteral("drag_handle"), QStringLiteral("save"),
            // The master-data chip, notice and no-match bar.
            QStringLiteral("warning"), QStringLiteral("search_off"),
            // The form kit's placeholder, choices, segments, company switch and country notice.
            QStringLiteral("construction"), QStringLiteral("push_pin"), QStringLiteral("check"),
            QStringLiteral("business"), QStringLiteral("login"), QStringLiteral("globe_off"),
            // The back office's window strip and its window-mode button.
            QStringLiteral("window"), QStringLiteral("square"),
            // The item 360 sheet's delete action.
            QStringLiteral("delete")};
}

QIcon icon(const QString& name, const QColor& colour, int side)
{
    const QString file = QStringLiteral("icons/%1.svg").arg(name);
    std::optional<QByteArray> bytes = platform::assets().read(file);
    if (!bytes || bytes->size() > 256 * 1024) {
        qWarning() << "icon missing:" << file;
        return {};
    }
    bytes->replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(*bytes);
    if (!renderer.isValid()) {
        qWarning() << "icon not a valid drawing:" << file;
        return {};
    }
    QIcon out;
    for (const int px : {side, side * 2}) {
        QPixmap pixmap(px, px);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        renderer.render(&p, QRectF(0, 0, px, px));
        p.end();
        out.addPixmap(pixmap);
    }
    return out;
}

} // namespace asset_icons
