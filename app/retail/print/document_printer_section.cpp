/*
 * Shows one settings card for choosing a printer, for documents or for labels, and prints a test
 * page on it. build makes the widgets once; after that a handler changes the members and calls
 * render, which brings the widgets in line with them. reload fills the members from the stored
 * choice and the system's queues, while update applies a user's change and saves it in the
 * background. The card can be destroyed while reload or printTest is waiting, so both hold a
 * QPointer and check it before they touch members again.
 */
#include "retail/print/document_printer_section.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/theme/retail_theme.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <zint.h>

namespace {

// Text and icon colours come from the window's theme, so they stay readable on every one.
ThemeTextRoles sectionRoles()
{
    return textRoles(ThemeApplier::current());
}

// fillPrinters stores these two values with each entry. The delegate reads the first for its
// badge, and render and the selection handler read the second to know which queue an entry stands
// for.
constexpr int kIsDefaultRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

// Draws the queue name cut with an ellipsis and, for the system default, a small badge.
class PrinterEntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool isDefault = index.data(kIsDefaultRole).toBool();
        const QString badge = QStringLiteral("Default");
        QFont small = opt.font;
        // Two points smaller than the entry's font but never under 6. The floor also covers a font
        // sized in pixels, whose point size reads as -1.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
        // The 12 extra pixels leave 6 on either side of the centred word. The width is 0 for other
        // queues, so they give up no room for a badge.
        const int badgeWidth = isDefault ? QFontMetrics(small).horizontalAdvance(badge) + 12 : 0;
        QRect textRect = opt.rect.adjusted(0, 0, -badgeWidth - 6, 0);
        opt.text = opt.fontMetrics.elidedText(
            opt.text, Qt::ElideRight,
            std::max(0, textRect.width() - opt.decorationSize.width() - 12));
        // The base class paints the background, icon and text first; the badge has to come after
        // it or it would be covered.
        QStyledItemDelegate::paint(painter, opt, index);
        if (!isDefault) {
            return;
        }
        // The painter is shared with the other entries, so its pen, brush and font are put back
        // after the badge.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The pill is 16 pixels high and starts 8 above the middle, which centres it in the row; a
        // corner radius of 8, half the height, makes its ends round.
        const QRect pill(opt.rect.right() - badgeWidth - 4, opt.rect.center().y() - 8, badgeWidth,
                         16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(RetailTheme::primary50());
        painter->drawRoundedRect(pill, 8, 8);
        painter->setPen(RetailTheme::primary());
        painter->setFont(small);
        painter->drawText(pill, Qt::AlignCenter, badge);
        painter->restore();
    }
};

// A Code 128 symbol of `data`, `height` points high and at most `maxWidth` wide, from `origin`.
bool drawCode128(QPainter& p, const QString& data, QPointF origin, double maxWidth, double height)
{
    // From here the symbol belongs to this function and is deleted on the single way out below,
    // whether or not the drawing worked.
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol) {
        return false;
    }
    symbol->symbology = BARCODE_CODE128;
    // The library's own text under the bars is turned off, because the label prints the digits
    // itself as a separate line.
    symbol->show_hrt = 0;
    const QByteArray bytes = data.toUtf8();
    bool drawn = false;
    // Results below 5 are warnings in zint and still leave a usable symbol; 5 and above are
    // errors. The width test also guards the division below against zero.
    if (ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        int(bytes.size())) < 5 &&
        ZBarcode_Buffer_Vector(symbol, 0) < 5 && symbol->vector && symbol->vector->width > 0) {
        // One point a module, narrower when the label is too small for that.
        const double width = std::min(maxWidth, double(symbol->width));
        // Converts the library's vector units to points. Twelve digits pack in pairs into 101
        // modules, so on a label 135.36 points wide the symbol takes 101 points, and on one 80
        // points wide it would be squeezed to 80.
        const double scale = width / double(symbol->vector->width);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
            // Only the horizontal position and width come from the library. The top and height are
            // the caller's, so all bars are equally tall.
            p.drawRect(QRectF(origin.x() + r->x * scale, origin.y(), r->width * scale, height));
        }
        p.restore();
        drawn = true;
    }
    ZBarcode_Delete(symbol);
    return drawn;
}

// Gives the time in the computer's local time zone.
QString printedAt(qint64 epochMs)
{
    // Milliseconds are the finest this clock gives, so no microseconds follow them.
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

// Draws the test page in memory and returns its bytes. An empty result means the page could not be
// drawn, and printTest checks for just that. The time is passed in, so the same arguments print
// the same text on the page.
QByteArray DocumentPrinterSection::testPagePdf(bool forLabels, const QString& printer,
                                               qint64 epochMs)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the sizes and positions below can
        // be given in points.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("KavroBooks"));
        if (forLabels) {
            // A label of 2 by 1 inches, with margins of 0.06 inch.
            writer.setPageSize(QPageSize(QSizeF(144, 72), QPageSize::Point));
            writer.setPageMargins(QMarginsF(4.32, 4.32, 4.32, 4.32), QPageLayout::Point);
        } else {
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setPageMargins(QMarginsF(72, 72, 72, 72), QPageLayout::Point);
        }
        QPainter p;
        if (!p.begin(&writer)) {
            return {};
        }
        // The printable width inside both margins: 144 - 8.64 = 135.36 points for a label and 612
        // - 144 = 468 for a Letter page. The painter's origin already lies inside the margins, so
        // x starts at 0.
        const double width = forLabels ? 144 - 2 * 4.32 : 612 - 2 * 72;
        double y = 0;
        // One left-aligned line (wrapped to the width) at `size` points; y moves past it.
        const auto line = [&](const QString& text, double size, bool bold) {
            QFont f = p.font();
            f.setPointSizeF(size);
            f.setBold(bold);
            p.setFont(f);
            // The height of 1000 is just generous room for wrapping; the position moves on by the
            // height the text really used.
            const QRectF box(0, y, width, 1000);
            QRectF used;
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &used);
            y += used.height();
        };
        if (forLabels) {
            line(QStringLiteral("Label test"), 11, true);
            line(printer, 6, false);
            y += 2;
            const QString digits = QStringLiteral("123456789012");
            const double barHeight = 26;
            // A label without its barcode would be no test of a label printer, so the whole page
            // is given up. Ending the painter first closes the document before the writer goes
            // away.
            if (!drawCode128(p, digits, QPointF(0, y), width, barHeight)) {
                p.end();
                return {};
            }
            // drawCode128 does not move y, so the bar height is added here to put the digits under
            // the bars.
            y += barHeight;
            line(digits, 6, false);
        } else {
            line(QStringLiteral("Test page"), 28, true);
            y += 12;
            line(QStringLiteral("Printer: ") + printer, 12, false);
            line(QStringLiteral("Printed: ") + printedAt(epochMs), 12, false);
            y += 12;
            line(QStringLiteral("If you can read this, invoices will print here without anything "
                                "opening on screen."),
                 12, false);
        }
        // Ending the painter completes the PDF in the buffer, so it has to happen before the bytes
        // are returned.
        p.end();
    }
    return out;
}

// The widgets must exist before the first render, and reload renders again itself. A constructor
// cannot await, so the reload is started here and finishes later.
DocumentPrinterSection::DocumentPrinterSection(bool forLabels, QWidget* parent)
    : QWidget(parent), m_forLabels(forLabels)
{
    setObjectName(forLabels ? QStringLiteral("labelPrinterSection")
                            : QStringLiteral("documentPrinterSection"));
    build();
    render();
    diagnostics::safeRun([this] { return reload(); });
}

// Creates the widgets and connects them; it sets no values that depend on the stored choice. Label
// cards get no automatic printing and no copies row, so the pointers for those may only be used
// behind a check of m_auto.
void DocumentPrinterSection::build()
{
    // As tall as its content: spare room on the screen stays below the cards.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("printerChoiceCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(card);
    col->setSpacing(8);

    // Header: icon, title and what prints here, the refresh button at the right end.
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(
        asset_icons::icon(m_forLabels ? QStringLiteral("qr_scan") : QStringLiteral("note"),
                          sectionRoles().accent, 24)
            .pixmap(24, 24));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(m_forLabels ? QStringLiteral("Barcode label printer")
                                         : QStringLiteral("Document printer"),
                             card);
    title->setObjectName(QStringLiteral("title"));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    auto* subtitle = new QLabel(
        m_forLabels
            ? QStringLiteral(
                  "Barcode and price labels print here directly, at exact size \u2014 Zebra, "
                  "Rollo, DYMO, TSC or any label printer")
            : QStringLiteral("Invoices, statements and package slips \u2014 laser, inkjet or "
                             "network printers"),
        card);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(sectionRoles().onSurfaceMuted.name()));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_refresh = new QToolButton(card);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setIcon(asset_icons::icon(QStringLiteral("refresh"), sectionRoles().accent, 20));
    m_refresh->setToolTip(QStringLiteral("Look for printers again"));
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    col->addLayout(header);

    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("loading"));
    // A range from 0 to 0 makes the bar a moving busy sign, since the listing reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    col->addWidget(m_progress);

    m_body = new QWidget(card);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_noPrinters =
        new QLabel(QStringLiteral("This computer has no printers installed yet."), m_body);
    m_noPrinters->setObjectName(QStringLiteral("noPrinters"));
    m_noPrinters->setStyleSheet(
        QStringLiteral("color: %1;").arg(sectionRoles().onSurfaceMuted.name()));
    body->addWidget(m_noPrinters);
    m_chooser = new QWidget(m_body);
    auto* chooser = new QHBoxLayout(m_chooser);
    chooser->setContentsMargins(0, 0, 0, 0);
    auto* printerLabel = new QLabel(QStringLiteral("Printer"), m_chooser);
    m_printer = new QComboBox(m_chooser);
    m_printer->setObjectName(QStringLiteral("printer"));
    m_printer->setItemDelegate(new PrinterEntryDelegate(m_printer));
    // Sizes the box by a minimum of 16 characters instead of the longest queue name, so a long
    // name cannot widen the card.
    m_printer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_printer->setMinimumContentsLength(16);
    printerLabel->setBuddy(m_printer);
    chooser->addWidget(printerLabel);
    chooser->addWidget(m_printer, 1);
    body->addWidget(m_chooser);
    m_notInstalled = new QLabel(m_body);
    m_notInstalled->setObjectName(QStringLiteral("notInstalled"));
    m_notInstalled->setWordWrap(true);
    m_notInstalled->setStyleSheet(
        QStringLiteral("color: %1;").arg(sectionRoles().errorText.name()));
    body->addWidget(m_notInstalled);

    if (!m_forLabels) {
        m_auto = new QCheckBox(QStringLiteral("Print automatically when a sale is saved"), m_body);
        m_auto->setObjectName(QStringLiteral("autoPrint"));
        body->addWidget(m_auto);
        m_autoSubtitle = new QLabel(m_body);
        m_autoSubtitle->setObjectName(QStringLiteral("autoPrintSubtitle"));
        m_autoSubtitle->setStyleSheet(
            QStringLiteral("color: %1;").arg(sectionRoles().onSurfaceMuted.name()));
        body->addWidget(m_autoSubtitle);

        m_copiesRow = new QWidget(m_body);
        auto* copies = new QHBoxLayout(m_copiesRow);
        copies->setContentsMargins(0, 0, 0, 0);
        copies->addWidget(new QLabel(QStringLiteral("Copies"), m_copiesRow));
        copies->addStretch(1);
        m_fewer = new QToolButton(m_copiesRow);
        m_fewer->setObjectName(QStringLiteral("fewer"));
        m_fewer->setText(QStringLiteral("\u2212"));
        m_fewer->setToolTip(QStringLiteral("Fewer copies"));
        m_copies = new QLabel(m_copiesRow);
        m_copies->setObjectName(QStringLiteral("copies"));
        QFont cf = m_copies->font();
        cf.setBold(true);
        m_copies->setFont(cf);
        m_more = new QToolButton(m_copiesRow);
        m_more->setObjectName(QStringLiteral("more"));
        m_more->setText(QStringLiteral("+"));
        m_more->setToolTip(QStringLiteral("More copies"));
        copies->addWidget(m_fewer);
        copies->addWidget(m_copies);
        copies->addWidget(m_more);
        // Drawn in the theme's own surface and text colours rather than the style's button fill,
        // which some themes make a mid grey the text does not read on.
        const AppTheme& theme = ThemeApplier::current();
        const ThemeTextRoles roles = sectionRoles();
        const QString buttonInk =
            QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                           " min-width: 24px; min-height: 24px; }"
                           " QToolButton:disabled { color: %4; }")
                .arg(roles.onSurface.name(), theme.surface.name(), roles.outline.name(),
                     roles.onSurfaceMuted.name());
        m_fewer->setStyleSheet(buttonInk);
        m_more->setStyleSheet(buttonInk);
        body->addWidget(m_copiesRow);
    }

    auto* testRow = new QHBoxLayout;
    m_test = new QPushButton(m_forLabels ? QStringLiteral("Print test label")
                                         : QStringLiteral("Print test page"),
                             m_body);
    m_test->setObjectName(QStringLiteral("test"));
    m_test->setStyleSheet(QStringLiteral("color: %1;").arg(sectionRoles().onSurface.name()));
    m_test->setIcon(asset_icons::icon(QStringLiteral("ticket"), sectionRoles().accent, 18));
    m_spinner = new QProgressBar(m_body);
    m_spinner->setObjectName(QStringLiteral("testing"));
    // Busy sign as above, small enough to sit in front of the test button while a test runs.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(18, 6);
    testRow->addWidget(m_spinner);
    testRow->addWidget(m_test);
    testRow->addStretch(1);
    body->addLayout(testRow);

    m_result = new QLabel(m_body);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);
    body->addWidget(m_result);
    col->addWidget(m_body);
    outer->addWidget(card);

    connect(m_refresh, &QToolButton::clicked, this,
            [this] { diagnostics::safeRun([this] { return reload(); }); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // or rendering the box never saves anything.
    connect(m_printer, &QComboBox::activated, this, [this](int index) {
        const QString name = m_printer->itemData(index, kNameRole).toString();
        if (!name.isEmpty()) {
            // Choosing a printer also sets enabled, so on the document card it switches automatic
            // printing on; the number of copies is kept.
            update(m_config.copyWith(name, true));
        }
    });
    connect(m_test, &QPushButton::clicked, this,
            [this] { diagnostics::safeRun([this] { return printTest(); }); });
    // m_auto exists on the document card only, and the two copy buttons are made together with it.
    if (m_auto) {
        // The clicked signal ignores setChecked, so render can set the tick without causing
        // another save.
        connect(m_auto, &QCheckBox::clicked, this,
                [this](bool on) { update(m_config.copyWith(std::nullopt, on)); });
        connect(m_fewer, &QToolButton::clicked, this, [this] {
            // copyWith does not limit the count, so the limits of 1 and 9 are applied in these two
            // handlers. At 1 copy, fewer leaves it at 1.
            update(m_config.copyWith(std::nullopt, std::nullopt, std::max(1, m_config.copies - 1)));
        });
        connect(m_more, &QToolButton::clicked, this, [this] {
            update(m_config.copyWith(std::nullopt, std::nullopt, std::min(9, m_config.copies + 1)));
        });
    }
}

// Rebuilds the entries in the sorted order of m_printers and leaves the selection to render, which
// has to be called afterwards.
void DocumentPrinterSection::fillPrinters()
{
    const QSignalBlocker quiet(m_printer);
    m_printer->clear();
    for (const SystemPrinter& p : m_printers) {
        // Queues that make files or faxes get another icon than paper printers.
        const QIcon icon =
            asset_icons::icon(p.isVirtual() ? QStringLiteral("note") : QStringLiteral("ticket"),
                              sectionRoles().onSurface, 18);
        m_printer->addItem(icon, p.name);
        m_printer->setItemData(m_printer->count() - 1, p.isDefault, kIsDefaultRole);
        m_printer->setItemData(m_printer->count() - 1, p.name, kNameRole);
    }
}

// Sets the widgets from the members and starts nothing itself, so it may be called after any
// change and as often as needed.
void DocumentPrinterSection::render()
{
    m_refresh->setEnabled(!m_loading);
    m_progress->setVisible(m_loading);
    // The body is hidden while loading, so no choice can be made on old data and then be
    // overwritten by the reload.
    m_body->setVisible(!m_loading);
    const bool chosen = m_config.isChosen();
    m_noPrinters->setVisible(m_printers.isEmpty());
    m_chooser->setVisible(!m_printers.isEmpty());
    int index = -1;
    // Without a chosen printer the loop does not run and the index stays -1, which leaves the box
    // with no selection.
    for (int i = 0; chosen && i < m_printer->count(); ++i) {
        if (m_printer->itemData(i, kNameRole).toString() == m_config.printerName) {
            index = i;
        }
    }
    {
        const QSignalBlocker quiet(m_printer);
        m_printer->setCurrentIndex(index);
    }
    // A stored printer that is not among the entries is kept in the settings and named in the
    // warning, so the user sees what was chosen before.
    const bool missing = chosen && index < 0;
    m_notInstalled->setVisible(missing);
    m_notInstalled->setText(
        QLatin1Char('"') + m_config.printerName + QLatin1Char('"') +
        QStringLiteral(" is no longer installed on this computer. Choose another."));
    if (m_auto) {
        const bool on = m_config.printsAutomatically();
        // Shows the combined answer: enabled alone does not tick the box while no printer is
        // chosen.
        m_auto->setChecked(on);
        m_auto->setEnabled(chosen);
        m_autoSubtitle->setText(
            on ? QStringLiteral("On \u2014 invoices print on this printer without opening.")
               : QStringLiteral(
                     "Off \u2014 nothing prints unless you tick Invoice or press Print."));
        m_copies->setText(QString::number(m_config.copies));
        // Each button goes grey at its limit, with 1 and 9 as the ends of the range.
        m_fewer->setEnabled(m_config.copies > 1);
        m_more->setEnabled(m_config.copies < 9);
    }
    // Off during a test, so a second click cannot queue another page.
    m_test->setEnabled(chosen && !m_testing);
    m_spinner->setVisible(m_testing);
    m_result->setVisible(m_message.has_value());
    m_result->setText(m_message.value_or(QString()));
    m_result->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((m_messageIsError ? sectionRoles().errorText : sectionRoles().accent).name()));
}

// Reads the stored choice and the queues into local variables and moves them to the members in one
// step at the end. The widget is not touched between the first await and the check of the pointer.
QCoro::Task<void> DocumentPrinterSection::reload()
{
    QPointer<DocumentPrinterSection> self(this);
    // Set before the first await, so the refresh button is off and a second reload cannot be
    // started from it meanwhile.
    m_loading = true;
    render();
    DocumentPrinterConfig config;
    if (m_forLabels) {
        config = co_await DocumentPrinter::loadLabel();
    } else {
        config = co_await DocumentPrinter::load();
    }
    const QList<SystemPrinter> printers = co_await DocumentPrinter::listSystemPrinters();
    // Listing runs outside tools and can take seconds; if the card was closed in that time there
    // is nothing left to fill.
    if (!self) {
        co_return;
    }
    m_config = config;
    m_printers = printers;
    m_loading = false;
    // The entries must be in place before render looks for the chosen printer among them, or it
    // would be shown as not installed.
    fillPrinters();
    render();
}

// Shows the change at once and saves it afterwards, so the card does not wait for the store. The
// result of an earlier test is cleared, as it may concern another printer.
void DocumentPrinterSection::update(const DocumentPrinterConfig& changed)
{
    m_config = changed;
    m_message.reset();
    m_messageIsError = false;
    render();
    const DocumentPrinterConfig config = changed;
    // The flag and the choice are copied so that the save needs nothing from this widget and can
    // finish after the card is closed.
    const bool labels = m_forLabels;
    diagnostics::safeRun([labels, config] { return store(labels, config); });
}

// Takes its arguments by value for the same reason, and picks the key by the kind of card, so the
// two choices do not overwrite each other.
QCoro::Task<void> DocumentPrinterSection::store(bool forLabels, DocumentPrinterConfig config)
{
    if (forLabels) {
        co_await DocumentPrinter::saveLabel(config);
    } else {
        co_await DocumentPrinter::save(config);
    }
}

// Draws the page, writes it to a file, hands that to lp and shows the outcome. Whatever goes wrong
// on the way ends as a message under the button.
QCoro::Task<void> DocumentPrinterSection::printTest()
{
    // Checked here as well as on the button, since a test already running must not be started
    // again.
    if (!m_config.isChosen() || m_testing) {
        co_return;
    }
    QPointer<DocumentPrinterSection> self(this);
    // Copied before the await: the user may pick another printer meanwhile, and the message has to
    // name the one that was used.
    const QString printer = m_config.printerName;
    const bool labels = m_forLabels;
    m_testing = true;
    m_message.reset();
    render();
    // One reading serves both the time printed on the page and the file name.
    const qint64 now = platform::clock().nowMs();
    const QByteArray pdf = testPagePdf(labels, printer, now);
    QString message;
    // Failure is assumed from the start, and only the branch where lp accepted the job changes it.
    bool isError = true;
    QString error;
    const std::optional<QString> path =
        pdf.isEmpty() ? std::nullopt
                      : retail_pdf_open::writePrivateFile(
                            pdf, QStringLiteral("printer-test-%1.pdf").arg(now), &error);
    // An empty page skips the file writing above, so the reason has to be filled in here;
    // otherwise the writer's own reason is shown.
    if (pdf.isEmpty()) {
        error = QStringLiteral("the page could not be drawn");
    }
    if (!path) {
        message = QStringLiteral("The test page could not be printed: ") + error;
    } else {
        const int copies = 1;
        // Labels go out at actual size so that the bars keep their width, while pages may be
        // scaled to the paper. One copy is sent whatever the stored count is.
        const SilentPrintResult sent =
            co_await DocumentPrinter::printPdfFile(*path, printer, copies, labels);
        // The spooler has its own copy once lp has answered.
        QFile::remove(*path);
        // The file is removed before this point and before the widget check, so it does not stay
        // behind after a failure or a closed card.
        if (sent.error) {
            message = *sent.error;
        } else {
            message = QStringLiteral("Test page sent to ") + printer + QLatin1Char('.');
            isError = false;
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared together with setting the message, so the single render below stops the busy sign,
    // frees the button and shows the result.
    m_testing = false;
    m_message = message;
    m_messageIsError = isError;
    render();
}
