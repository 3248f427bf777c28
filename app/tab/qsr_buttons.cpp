/*
 * Turns product records into quick-service button faces, tells a tap from a long press on them,
 * and stores the look chosen in the style dialog. faceLook reduces a record, the theme and the
 * register state to plain values, which paintFace draws without going back to the record.
 * longPressProduct fills a dialog request from a record, waits for the answer and passes it to
 * saveQsrProductSettings. Both save coroutines write the local database first, stop if that fails,
 * and then post the same values to the backend; a failed post is logged and the local rows stay
 * changed.
 */
#include "tab/qsr_buttons.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/url_controller.h"
#include "tab/product_grid.h"
#include "tab/product_record.h"
#include "tab/qsr_grid.h"
#include "tab/register_controller.h"
#include "tab/register_look.h"
#include "tab/register_request.h"
#include "tab/register_seams.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/ordered_json.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace qsr_buttons {

namespace {

// Used for both the frame in paintFace and the pressed veil in paintEvent, so the two outlines
// coincide.
constexpr double kRadius = 8;

// Read from the preferences at each call; 0 when no number is stored.
qint64 signedInBusiness()
{
    return platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
}

// At most `maxLines` lines of `text` in `width`, the last cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    // The layout works in the same font that drawLines later paints with, so the breaks found here
    // fit the painted text.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Index just past the last character placed on a line; comparing it with the text length
    // afterwards tells whether the line limit cut anything off.
    int end = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        // An invalid line means the text is used up, so a short label gives fewer lines than
        // maxLines.
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before textStart and textLength are read, because setting it is
        // what decides how many characters the line takes.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over. The last line is joined with the whole remainder and elided as one
    // string, so the ellipsis falls where the width ends and not at the word break. With maxLines
    // 2 and "Grilled chicken burger with cheese" broken after "Grilled" and "chicken", the second
    // line is elided from "chicken burger with cheese".
    if (!lines.isEmpty() && end < text.size()) {
        const QFontMetricsF fm(font);
        lines.last() = fm.elidedText(lines.last() + QStringLiteral(" ") + text.mid(end),
                                     Qt::ElideRight, width);
    }
    return lines;
}

// Centres the block of lines vertically in the area and each line horizontally. Three lines of
// height 20 in an area centred on y = 50 start at 50 - 30 = 20 and end at 80. Nothing limits the
// block to the area, so the caller has to keep the line count small.
void drawLines(QPainter& p, const QRectF& area, const QStringList& lines, const QFont& font,
               const QColor& color)
{
    const QFontMetricsF fm(font);
    const double lineHeight = fm.height();
    double y = area.center().y() - lineHeight * lines.size() / 2;
    p.setFont(font);
    p.setPen(color);
    for (const QString& line : lines) {
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }
}

// Keeps long answers from flooding the log. The limit of 2000 counts bytes of the raw body, not
// characters.
QString logged(const QByteArray& body)
{
    return QString::fromUtf8(body.left(2000));
}

// A look copy to the backend: the session, JSON, one key per save.
QCoro::Task<RegisterAnswer> postLook(QString path, QByteArray body)
{
    // The path and body are taken by value, so the coroutine frame owns them while the post is
    // suspended.
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    const QString key = RegisterRequest::newWriteKey();
    RegisterAnswer answer = co_await RegisterRequest::post(path, body, headers, key);
    co_return answer;
}

// A server that answered with an error status is reported as, for example, "HTTP 500"; without any
// answer there is no status, so the request's own failure text is used.
QString failureOf(const RegisterAnswer& a)
{
    if (a.answered()) {
        return QStringLiteral("HTTP %1").arg(a.status);
    }
    return a.failure();
}

// Serves the log lines only; the posts themselves are given the relative path.
QString urlOf(const QString& path)
{
    return UrlController().baseUrl + path;
}

} // namespace

// The automatic label size depends on the column count of the selected category as well as on the
// window width, so the same product can get another size under another category.
int productFontSize(const RegisterState& s, int windowWidth)
{
    return qsr_grid::productFontSize(
        windowWidth, qsr_grid::categoryColumnsForIndex(s, s.selectedCategoryIndex));
}

// Decides everything about a face that depends on data, and paints nothing. Missing fields fall
// back to the theme colours or the automatic size, so a record without any styling still gives a
// complete look.
FaceLook faceLook(const QVariantMap& record, const AppTheme& theme, const RegisterState& s,
                  int windowWidth, bool showDragHandle)
{
    FaceLook f;
    const QString color = record.value(QStringLiteral("color")).toString();
    // A button without its own colour counts as not dark and takes the theme's text colour,
    // whatever the theme's surface is.
    const bool dark = !color.isEmpty() && register_look::isDarkColor(color);
    f.background = color.isEmpty() ? theme.surface : register_look::colorFromHex(color);
    const QString fontColor = record.value(QStringLiteral("font_color")).toString();
    // Just the two words "white" and "black" override the label colour; an empty or any other
    // value lands in the automatic choice below.
    if (fontColor == QLatin1String("white")) {
        f.label = Qt::white;
    } else if (fontColor == QLatin1String("black")) {
        f.label = Qt::black;
    } else {
        f.label = dark ? QColor(Qt::white) : textRoles(theme).onSurface;
    }
    const int size = qsr_grid::wholeNumber(record.value(QStringLiteral("btn_font_size")), 0);
    // A stored size of 0 stands for automatic, and so does a missing, unreadable or negative one:
    // all fail the test for at least 1.
    f.labelSize = size >= 1 ? size : productFontSize(s, windowWidth);
    const QString name = record.value(QStringLiteral("display_name")).toString();
    f.text = s.qsrProductCaps ? name.toUpper() : name;
    const bool bold = qsr_grid::flag(record.value(QStringLiteral("is_bold")));
    f.imageStyle = s.qsrShowProductImage;
    if (f.imageStyle) {
        // With a picture the label shares the face with the picture and the price, so it gets two
        // lines instead of three.
        f.maxLines = 2;
        f.weight = bold ? 800 : 600;
        f.imageUrl = product::buildImageUrl(record.value(QStringLiteral("image")), product::imageBase());
        // The price is read as text first, so a number and a numeric string are treated alike.
        // "3.5" is shown as the currency symbol and "3.50"; an empty or non-numeric price is shown
        // as 0.00.
        bool ok = false;
        double price = record.value(QStringLiteral("price")).toString().trimmed().toDouble(&ok);
        if (!ok) {
            price = 0;
        }
        f.priceText = s.currencySymbol + QString::number(price, 'f', 2);
        // The price is two units smaller than the label but stays within 11..20: a label of 12
        // gives 10, raised to 11; 16 gives 14; 24 gives 22, lowered to 20.
        f.priceSize = std::clamp(f.labelSize - 2, 11, 20);
        f.priceColor = dark ? QColor(Qt::white) : theme.primary;
    } else {
        f.maxLines = 3;
        f.weight = bold ? 800 : 400;
    }
    const QString food = record.value(QStringLiteral("food_type")).toString();
    // The value "4" leaves the dot unset and nothing is drawn. Any value besides "1" to "4", a
    // missing one included, gets the grey dot.
    if (s.qsrShowFoodDots && food != QLatin1String("4")) {
        if (food == QLatin1String("1")) {
            f.dot = QColor(0x2E, 0x7D, 0x32);
        } else if (food == QLatin1String("2")) {
            f.dot = QColor(0xC6, 0x28, 0x28);
        } else if (food == QLatin1String("3")) {
            f.dot = QColor(0xFF, 0xB3, 0x00);
        } else {
            f.dot = QColor(0x9E, 0x9E, 0x9E);
        }
    }
    f.dragHandle = showDragHandle;
    return f;
}

// ---- the face ----

QsrCardVisual::QsrCardVisual(QVariantMap record, FaceLook look, QWidget* parent)
    : QWidget(parent)
    , m_record(std::move(record))
    , m_look(std::move(look))
{
    setObjectName(QStringLiteral("qsrButton"));
    setAccessibleName(m_look.text);
    // Only a face that shows a picture listens for arrivals. The signal goes out for all
    // addresses, so each card compares it with its own and repaints on a match alone; the card is
    // the connection's context, which ends the connection when the card is destroyed.
    if (m_look.imageStyle && !m_look.imageUrl.isEmpty()) {
        const QString address = m_look.imageUrl;
        connect(&CardPictures::instance(), &CardPictures::arrived, this,
                [this, address](const QString& arrived) {
                    if (arrived == address) {
                        update();
                    }
                });
    }
}

// Draws from its arguments and the current theme and uses no state of the card, so a face can be
// painted on another painter or faded by the opacity. The painter's state is saved and restored,
// so the caller's pen, clip and opacity survive.
void QsrCardVisual::paintFace(QPainter& p, const QRectF& rect, const FaceLook& look, double opacity)
{
    p.save();
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = ThemeApplier::current();
    // The extra unit left free at the bottom makes room for the shadow, which is shifted down by
    // 1.5.
    const QRectF r = rect.adjusted(1, 1, -1, -2);
    QPainterPath frame;
    frame.addRoundedRect(r, kRadius, kRadius);
    // A soft shadow under the frame, then the fill and a faint outline.
    p.fillPath(frame.translated(0, 1.5), withOpacity(theme.shadow, 0.12));
    p.fillPath(frame, look.background);
    p.setPen(QPen(withOpacity(textRoles(theme).onSurface, 0.12), 1));
    p.drawPath(frame);
    // The clip starts after the shadow and outline are painted; set earlier, it would cut off the
    // shadow below the frame. From here on, long text and pictures stay inside the rounded
    // corners.
    p.setClipPath(frame);

    const double pad = 6;
    QFont font = kitFont(QString(), look.labelSize, look.weight);
    if (look.imageStyle) {
        QFont priceFont = kitFont(QString(), look.priceSize, 700);
        const QFontMetricsF fm(font);
        const QFontMetricsF pm(priceFont);
        const QStringList lines = wrapped(look.text, font, r.width() - 2 * pad, look.maxLines);
        const double textHeight = fm.height() * lines.size();
        const double priceHeight = pm.height();
        // The picture style is laid out from the bottom up: price, then label, then the picture in
        // what remains. For a frame from 0 to 100 with a price height of 20 and two label lines of
        // 18, the price starts at 74, the label at 38, and the picture gets 38 - 12 = 26, from 6
        // to 32.
        const QRectF priceArea(r.left() + pad, r.bottom() - pad - priceHeight, r.width() - 2 * pad,
                               priceHeight);
        const QRectF labelArea(r.left() + pad, priceArea.top() - textHeight, r.width() - 2 * pad,
                               textHeight);
        // On a low button the label and price can use up the height; the lower bound of 0 keeps
        // the picture area from turning negative.
        const QRectF pictureArea(r.left() + pad, r.top() + pad, r.width() - 2 * pad,
                                 std::max(0.0, labelArea.top() - r.top() - 2 * pad));
        // A null image covers both a product without a picture address and a picture that is not
        // available at the moment; each gets the placeholder, and the arrival signal later
        // triggers a repaint.
        const QImage picture =
            look.imageUrl.isEmpty() ? QImage() : CardPictures::instance().picture(look.imageUrl);
        // An area of 4 or less is left empty, without picture or placeholder.
        if (pictureArea.height() > 4) {
            if (picture.isNull()) {
                paintImagePlaceholder(p, pictureArea);
            } else {
                // Fitted whole, never cropped.
                const QSizeF scaled =
                    QSizeF(picture.size()).scaled(pictureArea.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(pictureArea.center().x() - scaled.width() / 2,
                                   pictureArea.center().y() - scaled.height() / 2, scaled.width(),
                                   scaled.height()),
                            picture);
            }
        }
        drawLines(p, labelArea, lines, font, look.label);
        p.setFont(priceFont);
        p.setPen(look.priceColor);
        p.drawText(priceArea, Qt::AlignCenter, look.priceText);
    } else {
        const QStringList lines = wrapped(look.text, font, r.width() - 2 * pad, look.maxLines);
        drawLines(p, r.adjusted(pad, pad, -pad, -pad), lines, font, look.label);
    }
    if (look.dragHandle) {
        const QIcon icon = asset_icons::icon(QStringLiteral("drag_handle"), look.label, 16);
        const QRect target(int(r.left()) + 4, int(r.top()) + 4, 16, 16);
        // Multiplied with the face's opacity, so that the handle fades along with the face: at 0.5
        // it is drawn at 0.425. The line after the icon sets the face's value again for the dot.
        p.setOpacity(opacity * 0.85);
        icon.paint(&p, target);
        p.setOpacity(opacity);
    }
    // The dot is drawn last, on top of any picture, 6 from the frame's right and top edges. Its
    // white outline sets it off from a button of a similar colour.
    if (look.dot) {
        const QRectF dot(r.right() - 16, r.top() + 6, 10, 10);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(*look.dot);
        p.drawEllipse(dot);
    }
    p.restore();
}

void QsrCardVisual::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFace(p, QRectF(rect()), m_look);
    // The veil takes the label colour, so it darkens a button with black text and lightens one
    // with white text. paintFace has restored the painter, which is why antialiasing is switched
    // on again here.
    if (m_pressed) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), kRadius, kRadius);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(frame, withOpacity(m_look.label, 0.12));
    }
}

// One single-shot timer separates the two gestures: if it runs out while the button is down, the
// press is a long press; if the release comes first, it is a tap.
QsrProductCard::QsrProductCard(QVariantMap record, FaceLook look, QWidget* parent)
    : QsrCardVisual(std::move(record), std::move(look), parent)
    , m_hold(new QTimer(this))
{
    setCursor(Qt::PointingHandCursor);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        // Set before the signal goes out, so the release that follows the long press is not also
        // counted as a tap. The pressed look ends here too, although the finger is still down.
        m_held = true;
        m_pressed = false;
        update();
        emit longPressed(m_record);
    });
}

void QsrProductCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Clears what an earlier long press may have left, since its release can go elsewhere, for
        // instance to a dialog opened by the signal.
        m_held = false;
        m_pressed = true;
        m_hold->start();
        update();
    }
}

void QsrProductCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Stopping the timer first keeps a short press from turning into a long press after the
    // release.
    m_hold->stop();
    m_pressed = false;
    update();
    // Sliding off the card before letting go cancels the tap, and a press already reported as long
    // is not reported again.
    if (!m_held && rect().contains(event->position().toPoint())) {
        emit tapped(m_record);
    }
    m_held = false;
}

// ---- painters ----

void SvSquarePainter::paint(QPainter& p, const QRectF& rect) const
{
    // Two gradients laid over each other give the square: white to the pure hue from left to right
    // is saturation, transparent to black from top to bottom is value. The black must come second,
    // because it darkens the colour below it. For hue 0 the centre is first about (255, 128, 128)
    // and then about (128, 64, 64), which is saturation 0.5 at value 0.5.
    QLinearGradient across(rect.topLeft(), rect.topRight());
    across.setColorAt(0, Qt::white);
    // The hue is held within 0..360 and scaled to 0..1. The upper end is mapped back to 0, as 360
    // degrees is the same red as 0.
    across.setColorAt(1, QColor::fromHsvF(std::clamp(m_hue, 0.0, 360.0) / 360.0 >= 1.0
                                              ? 0.0
                                              : std::clamp(m_hue, 0.0, 360.0) / 360.0,
                                          1.0, 1.0));
    p.fillRect(rect, across);
    QLinearGradient down(rect.topLeft(), rect.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(rect, down);
}

void HueSliderPainter::paint(QPainter& p, const QRectF& rect) const
{
    QLinearGradient g(rect.topLeft(), rect.topRight());
    // The six main hues lie 60 degrees apart and red closes the circle, so seven stops make six
    // equal steps: yellow, index 1, sits at 1/6, or 60 degrees. Between neighbours just one
    // channel changes, so plain blending still gives pure hues.
    const QList<QColor> stops{QColor(0xFF, 0, 0),    QColor(0xFF, 0xFF, 0), QColor(0, 0xFF, 0),
                              QColor(0, 0xFF, 0xFF), QColor(0, 0, 0xFF),    QColor(0xFF, 0, 0xFF),
                              QColor(0xFF, 0, 0)};
    for (int i = 0; i < stops.size(); ++i) {
        g.setColorAt(double(i) / (stops.size() - 1), stops.at(i));
    }
    QPainterPath path;
    path.addRoundedRect(rect, 4, 4);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, g);
    p.restore();
}

// ---- saves ----

QCoro::Task<void> saveQsrProductSettings(std::shared_ptr<RegisterController> c, QString productId,
                                         QString variationId, ProductStyle style)
{
    LocalDB db;
    // The order must match the placeholders of the statement, with the id for the WHERE clause
    // last. Switches are stored as 1 or 0.
    const QVariantList varArgs{style.color,          style.fontColor,
                               style.isDouble ? 1 : 0, style.fontSize,
                               style.bold ? 1 : 0,     style.askQuantity ? 1 : 0,
                               variationId};
    const DbResult<DbNothing> v = co_await db.updateTable(
        QStringLiteral("UPDATE variations SET color = ?, font_color = ?, is_double_size = ?, "
                       "btn_font_size = ?, is_bold = ?, ask_quantity = ? WHERE id = ?"),
        varArgs);
    // A failed local write ends the save before the grid or the backend hears of the new look; the
    // same holds for the sort order below.
    if (v.failed) {
        qWarning().noquote() << QStringLiteral("[QsrSave] button look not saved: ") + v.error;
        co_return;
    }
    // The sort number belongs to the product and not to the variation, hence the second table and,
    // later, the second post.
    const QVariantList sortArgs{style.sortOrder, productId};
    const DbResult<DbNothing> s = co_await db.updateTable(
        QStringLiteral("UPDATE products SET qsr_sort_order = ? WHERE id = ?"), sortArgs);
    if (s.failed) {
        qWarning().noquote() << QStringLiteral("[QsrSave] button order not saved: ") + s.error;
        co_return;
    }
    // The grid shows the new look at once; the reload then replaces the records.
    c->update([c, productId, variationId, style] {
        // The look goes to the record of this one variation, the sort number to every record of
        // the product. With variations 7 and 8 of one product and 7 being styled, both records get
        // the new sort number but only 7 the new colour.
        QVariantList& records = c->state().qsrProducts;
        for (QVariant& item : records) {
            QVariantMap r = item.toMap();
            if (r.value(QStringLiteral("var_id")).toString() == variationId) {
                r.insert(QStringLiteral("color"), style.color);
                r.insert(QStringLiteral("font_color"), style.fontColor);
                // The record's key differs from the database column and the backend field, which
                // are both named is_double_size.
                r.insert(QStringLiteral("is_double"), style.isDouble);
                r.insert(QStringLiteral("btn_font_size"), style.fontSize);
                r.insert(QStringLiteral("is_bold"), style.bold);
                r.insert(QStringLiteral("ask_quantity"), style.askQuantity);
            }
            if (r.value(QStringLiteral("product_id")).toString() == productId) {
                r.insert(QStringLiteral("qsr_sort_order"), style.sortOrder);
            }
            // toMap gives a copy, so the changed map has to be written back into the list.
            item = r;
        }
    });
    // Without categories there is no current one to load buttons for, so the values set above stay
    // as they are. The category is asked for here, after the local writes, so a switch made
    // meanwhile is respected.
    if (!c->state().categories.isEmpty()) {
        const QString categoryId = qsr_grid::currentCatId(c->state());
        co_await qsr_grid::loadQsrProducts(c, signedInBusiness(), categoryId);
    }

    // The backend receives the same values as the local tables, under the column names, with
    // switches again as 1 or 0.
    const QByteArray varBody =
        OrderedJson::object({{QStringLiteral("variation_id"), variationId},
                             {QStringLiteral("color"), style.color},
                             {QStringLiteral("font_color"), style.fontColor},
                             {QStringLiteral("is_double_size"), style.isDouble ? 1 : 0},
                             {QStringLiteral("btn_font_size"), style.fontSize},
                             {QStringLiteral("is_bold"), style.bold ? 1 : 0},
                             {QStringLiteral("ask_quantity"), style.askQuantity ? 1 : 0}})
            .text()
            .toUtf8();
    const QByteArray sortBody = OrderedJson::object({{QStringLiteral("product_id"), productId},
                                                     {QStringLiteral("qsr_sort_order"), style.sortOrder}})
                                    .text()
                                    .toUtf8();
    qInfo().noquote() << QStringLiteral("=== PRODUCT SAVE API CALL ===");
    qInfo().noquote() << QStringLiteral("URL: ") + urlOf(QStringLiteral("update-variation-color"));
    qInfo().noquote() << QStringLiteral("VAR PAYLOAD: ") + QString::fromUtf8(varBody);
    qInfo().noquote() << QStringLiteral("SORT PAYLOAD: ") + QString::fromUtf8(sortBody);
    const RegisterAnswer varAnswer = co_await postLook(QStringLiteral("update-variation-color"), varBody);
    // If the first post fails the second is not sent. The grid and the local rows already have the
    // new look and keep it.
    if (!varAnswer.ok()) {
        qWarning().noquote() << QStringLiteral("=== PRODUCT SAVE ERROR ===");
        qWarning().noquote() << QStringLiteral("ERROR: ") + failureOf(varAnswer);
        qWarning().noquote() << QStringLiteral("=== END PRODUCT SAVE ERROR ===");
        co_return;
    }
    // This post gets a write key of its own, as postLook makes a new one for each call.
    const RegisterAnswer sortAnswer = co_await postLook(QStringLiteral("update-product-color"), sortBody);
    qInfo().noquote() << QStringLiteral("VAR RESPONSE STATUS: ") + QString::number(varAnswer.status);
    qInfo().noquote() << QStringLiteral("VAR RESPONSE DATA: ") + logged(varAnswer.body);
    if (!sortAnswer.ok()) {
        qWarning().noquote() << QStringLiteral("=== PRODUCT SAVE ERROR ===");
        qWarning().noquote() << QStringLiteral("ERROR: ") + failureOf(sortAnswer);
        qWarning().noquote() << QStringLiteral("=== END PRODUCT SAVE ERROR ===");
        co_return;
    }
    qInfo().noquote() << QStringLiteral("SORT RESPONSE STATUS: ") + QString::number(sortAnswer.status);
    qInfo().noquote() << QStringLiteral("SORT RESPONSE DATA: ") + logged(sortAnswer.body);
    qInfo().noquote() << QStringLiteral("=== END PRODUCT SAVE ===");
}

QCoro::Task<void> saveQsrCategorySettings(std::shared_ptr<RegisterController> c,
                                          QString categoryId, QVariantMap values)
{
    // The dialog's names differ from the stored ones: font_size is saved as btn_font_size and
    // sort_order as qsr_sort_order. A number that is missing or unreadable becomes 0.
    const QString color = values.value(QStringLiteral("color")).toString();
    const QString fontColor = values.value(QStringLiteral("font_color")).toString();
    const int fontSize = qsr_grid::wholeNumber(values.value(QStringLiteral("font_size")), 0);
    const bool bold = values.value(QStringLiteral("is_bold")).toBool();
    const QString sorting = values.value(QStringLiteral("sorting")).toString();
    const int columns = qsr_grid::wholeNumber(values.value(QStringLiteral("qsr_columns")), 0);
    const int rows = qsr_grid::wholeNumber(values.value(QStringLiteral("qsr_rows")), 0);
    const int sortOrder = qsr_grid::wholeNumber(values.value(QStringLiteral("sort_order")), 0);
    LocalDB db;
    // Nine values for nine placeholders, in the order of the statement, the category id last.
    const QVariantList args{color, fontColor, fontSize, bold ? 1 : 0, sorting,
                            columns, rows,     sortOrder, categoryId};
    const DbResult<DbNothing> r = co_await db.updateTable(
        QStringLiteral("UPDATE categories SET color = ?, font_color = ?, btn_font_size = ?, "
                       "is_bold = ?, sorting = ?, qsr_columns = ?, qsr_rows = ?, "
                       "qsr_sort_order = ? WHERE id = ?"),
        args);
    // Returning here also skips the fetch at the end, as nothing has changed locally that it could
    // show.
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[QsrSave] category look not saved: ") + r.error;
        co_return;
    }
    const QByteArray body = OrderedJson::object({{QStringLiteral("category_id"), categoryId},
                                                 {QStringLiteral("color"), color},
                                                 {QStringLiteral("font_color"), fontColor},
                                                 {QStringLiteral("btn_font_size"), fontSize},
                                                 {QStringLiteral("is_bold"), bold ? 1 : 0},
                                                 {QStringLiteral("sorting"), sorting},
                                                 {QStringLiteral("qsr_columns"), columns},
                                                 {QStringLiteral("qsr_rows"), rows},
                                                 {QStringLiteral("qsr_sort_order"), sortOrder}})
                                .text()
                                .toUtf8();
    qInfo().noquote() << QStringLiteral("=== CATEGORY SAVE API CALL ===");
    qInfo().noquote() << QStringLiteral("URL: ") + urlOf(QStringLiteral("update-category-color"));
    qInfo().noquote() << QStringLiteral("PAYLOAD: ") + QString::fromUtf8(body);
    const RegisterAnswer answer = co_await postLook(QStringLiteral("update-category-color"), body);
    // Both outcomes are only logged and then run on to the fetch, because the local row has been
    // changed whether or not the backend took the values.
    if (answer.ok()) {
        qInfo().noquote() << QStringLiteral("RESPONSE STATUS: ") + QString::number(answer.status);
        qInfo().noquote() << QStringLiteral("RESPONSE DATA: ") + logged(answer.body);
        qInfo().noquote() << QStringLiteral("=== END CATEGORY SAVE ===");
    } else {
        qWarning().noquote() << QStringLiteral("=== CATEGORY SAVE ERROR ===");
        qWarning().noquote() << QStringLiteral("ERROR: ") + failureOf(answer);
        qWarning().noquote() << QStringLiteral("STACKTRACE: saveQsrCategorySettings → update-category-color");
        qWarning().noquote() << QStringLiteral("=== END CATEGORY SAVE ERROR ===");
    }
    // The rail and, in quick-service mode, the buttons follow the new look.
    diagnostics::safeRun([c] { return c->fetch(); });
}

QCoro::Task<void> longPressProduct(std::shared_ptr<RegisterController> c,
                                   QPointer<QWidget> context, QVariantMap record, int windowWidth)
{
    const QString productId = record.value(QStringLiteral("product_id")).toString();
    const QString variationId = record.value(QStringLiteral("var_id")).toString();
    // Both ids select the rows to update later, so without either of them the dialog is not opened
    // at all.
    if (productId.isEmpty() || variationId.isEmpty()) {
        co_return;
    }
    // This refers to the live state, not to a copy; it is read just while the request is filled,
    // before the first suspension.
    const RegisterState& s = c->state();
    register_seams::ProductStyleRequest req;
    req.label = record.value(QStringLiteral("display_name")).toString();
    req.color = record.value(QStringLiteral("color")).toString();
    req.fontColor = record.value(QStringLiteral("font_color")).toString();
    req.isDouble = qsr_grid::flag(record.value(QStringLiteral("is_double")));
    req.fontSize = qsr_grid::wholeNumber(record.value(QStringLiteral("btn_font_size")), 0);
    // The dialog gets the size the grid would use by itself, which its preview needs when no font
    // size is chosen.
    req.autoLabelSize = productFontSize(s, windowWidth);
    req.bold = qsr_grid::flag(record.value(QStringLiteral("is_bold")));
    req.askQuantity = qsr_grid::flag(record.value(QStringLiteral("ask_quantity")));
    // The switch is left out of the dialog when the register already asks for the quantity first;
    // the answer then may lack ask_quantity.
    req.showAskQuantity = !s.qsrQuantityFirst;
    req.sortOrder = qsr_grid::wholeNumber(record.value(QStringLiteral("qsr_sort_order")), 0);
    // The guarded pointer gives null if the widget has been destroyed before this point.
    QWidget* const dialogContext = context.data();
    const std::optional<QVariantMap> result =
        co_await register_seams::hooks().presentProductStyle(dialogContext, req);
    // No map means the dialog was closed without saving, so nothing is written.
    if (!result) {
        co_return;
    }
    ProductStyle style;
    style.color = result->value(QStringLiteral("color")).toString();
    style.fontColor = result->value(QStringLiteral("font_color")).toString();
    style.isDouble = result->value(QStringLiteral("is_double")).toBool();
    // The dialog answers with font_size and sort_order, whereas the record read above uses
    // btn_font_size and qsr_sort_order.
    style.fontSize = qsr_grid::wholeNumber(result->value(QStringLiteral("font_size")), 0);
    style.bold = result->value(QStringLiteral("is_bold")).toBool();
    style.sortOrder = qsr_grid::wholeNumber(result->value(QStringLiteral("sort_order")), 0);
    // The switch was hidden: the stored choice goes back as it was.
    style.askQuantity = result->contains(QStringLiteral("ask_quantity"))
                            ? result->value(QStringLiteral("ask_quantity")).toBool()
                            : req.askQuantity;
    co_await saveQsrProductSettings(c, productId, variationId, style);
}

} // namespace qsr_buttons
