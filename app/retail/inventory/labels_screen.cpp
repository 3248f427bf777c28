/*
 * Runs the label wizard as one screen that is drawn from the state in m_w. Handlers change that
 * state and then call rebuild(), which replaces the header, the step's body and the bar, or
 * refreshCounts() when just the totals moved. The search box, the per-item fields and the designer
 * outlive a step: they are detached before the old widgets go and placed again by the step that
 * needs them. Slow work runs in coroutines that hold a QPointer to the screen and check it after a
 * wait before touching members. Printing goes from generate() through the rights check, persist()
 * and the PDF build to deliver(), which ends the busy state and reports the outcome.
 */
#include "retail/inventory/labels_screen.h"

#include "retail/inventory/custom_label_stock.h"
#include "retail/inventory/label_designer.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/print/label_preview.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/books_access.h"
#include "retail/services/business_name.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Body text, muted text and headings in the theme's own text roles.
ThemedLabel* labelsText(const QString& text, double px = 13, int weight = 400, bool muted = false)
{
    // The style is a callback that receives a theme, so the label captures its size, weight and
    // muted flag but no colour. A colour read here would be fixed at the moment the label is made.
    auto* l = new ThemedLabel(text, [px, weight, muted](const AppTheme& t) {
        const ThemeTextRoles roles = textRoles(t);
        return TextStyle{kitFont(QString(), px, weight),
                         muted ? roles.onSurfaceMuted : roles.onSurface, 0, 0};
    });
    l->setWordWrap(true);
    return l;
}

ThemedLabel* labelsErrorText(const QString& text)
{
    auto* l = new ThemedLabel(text, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 13, 600), textRoles(t).errorText, 0, 0};
    });
    l->setWordWrap(true);
    return l;
}

ThemedLabel* labelsHeading(const QString& text)
{
    auto* l = new ThemedLabel(text, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 11, 700), textRoles(t).onSurfaceMuted, 0, 0.6};
    });
    return l;
}

// The colour as it is at the moment of the call. It suits icons, whose pixels are painted once,
// while the text helpers above get their colour from the theme passed to their callback.
QColor labelsMutedColour()
{
    return textRoles(ThemeApplier::current()).onSurfaceMuted;
}

// Up to four digits; empty is a finished entry too, so Enter on an empty box still answers.
QValidator* labelsDigits(QObject* owner)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), owner);
}

// `inner` scrolling inside a frameless area.
QScrollArea* labelsScroll(QWidget* inner)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    // The card's own fill shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), because QScrollArea turns autoFillBackground on for the widget it
    // is given. Set any earlier, it would be undone and the card's fill would be covered.
    inner->setAutoFillBackground(false);
    return scroll;
}

QFrame* labelsDivider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(r_kit::line().name()));
    return line;
}

// The action may be empty: wizardBar() passes an empty one while the next step is not allowed or a
// print is under way.
RButton* labelsButton(const QString& text, std::function<void()> action, const QString& icon = {},
                      bool primary = false)
{
    RButton::Options o;
    o.icon = icon;
    o.primary = primary;
    return new RButton(text, std::move(action), o);
}

// A frame that reports a click: a stock tile or a search result.
class TapFrame : public QFrame {
public:
    explicit TapFrame(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QFrame::mouseReleaseEvent(e);
        // The handler often ends in rebuild(), which retires the step this frame sits in. The
        // frame lives through its own event because rebuild() uses deleteLater(); touch no member
        // after the call.
        if (m_onTap) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// A sheet preview at the largest scale at which the whole page fits the space it is given.
class FittedSheet : public QWidget {
public:
    FittedSheet(LabelTemplate design, LabelStock stock, QList<std::optional<LabelItem>> cells,
                QString businessName)
        : m_design(std::move(design)), m_stock(std::move(stock)), m_cells(std::move(cells)),
          m_business(std::move(businessName))
    {
        setMinimumSize(200, 200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const double room = 2.0 * LabelSheetPreview::kShadow;
        // The tighter side decides. With 420 by 300 pixels left after the shadow and a page of 210
        // by 297, the ratios are 2 and about 1.01, so 1.01 is used. The floor of 0.1 keeps the
        // scale positive when the widget is smaller than its shadow margins.
        const double scale =
            std::max(0.1, std::min((width() - room) / m_stock.pw, (height() - room) / m_stock.ph));
        if (m_sheet && std::abs(m_sheet->scale() - scale) < 1e-6) {
            return;
        }
        delete m_sheet;
        // The preview takes its scale in the constructor and places its labels there, so a new
        // scale needs a new preview. The old one is deleted first, which also clears the QPointer.
        m_sheet = new LabelSheetPreview(m_design, m_stock, m_cells, scale, m_business, this);
        const QSize s = m_sheet->sizeHint();
        m_sheet->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(),
                             s.height());
        // A child made after its parent is already on screen stays hidden until it is shown
        // explicitly.
        m_sheet->show();
    }

private:
    LabelTemplate m_design;
    LabelStock m_stock;
    QList<std::optional<LabelItem>> m_cells;
    QString m_business;
    QPointer<LabelSheetPreview> m_sheet;
};

QString moneyText(double v)
{
    return RetailFmt::money(v);
}

// The title of a search result or a queued item: the product, then the variation when shown.
QString itemTitle(const QString& product, const QString& variation)
{
    return variation.isEmpty() ? product : product + QStringLiteral(" — ") + variation;
}

// Gives an empty string for a missing column, an SQL NULL and the literal text "null", so callers
// need one emptiness test. Other values come back as trimmed text: " A-12 " becomes "A-12".
QString rowValue(const QVariantMap& row, const char* key)
{
    const QVariant v = row.value(QLatin1String(key));
    const QString text = v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
    return text == QLatin1String("null") ? QString() : text;
}

} // namespace

// ---------------------------------------------------------------------------------------------

LabelSheetPreview::LabelSheetPreview(LabelTemplate design, LabelStock stock,
                                     QList<std::optional<LabelItem>> cells, double scale,
                                     QString businessName, QWidget* parent)
    : QWidget(parent), m_stock(std::move(stock)), m_scale(scale)
{
    setObjectName(QStringLiteral("labelSheetPreview"));
    // There is one entry in m_labels for each position on the page, with a null pointer where the
    // position has no item. The index therefore equals the position number, which labelAt() and
    // paintEvent() rely on. Cells beyond the page's positions are ignored, and a short cell list
    // leaves the rest empty.
    const int positions = std::max(0, m_stock.perPage());
    for (int i = 0; i < positions; ++i) {
        LabelPreview* label = nullptr;
        if (i < cells.size() && cells[i]) {
            label = new LabelPreview(design, m_stock, *cells[i], m_scale, businessName, true, this);
            const QRectF box = positionBox(i);
            label->move(int(std::round(box.x())), int(std::round(box.y())));
            label->resize(label->labelSize());
        }
        m_labels << label;
    }
}

// Turns a position on the stock into pixels inside this widget: page coordinates times the scale,
// shifted by the shadow margin. At scale 2 a label 64 wide that starts at 7 gives a box 128 wide
// starting at kShadow + 14. A stock without columns has no grid, so it gives an empty box.
QRectF LabelSheetPreview::positionBox(int i) const
{
    if (m_stock.cols < 1) {
        return {};
    }
    const QPointF at = m_stock.originOf(i);
    return {kShadow + at.x() * m_scale, kShadow + at.y() * m_scale, m_stock.lw * m_scale,
            m_stock.lh * m_scale};
}

LabelPreview* LabelSheetPreview::labelAt(int i) const
{
    // value() gives a null pointer for an index out of range, so the caller sees the same answer
    // as for an empty position.
    return m_labels.value(i);
}

QSize LabelSheetPreview::sizeHint() const
{
    // Rounded up so that the page's far edge is not cut off: 297 at scale 1.5 is 445.5 and takes
    // 446 pixels. The shadow margin is added on both sides, matching the kShadow offset used when
    // drawing.
    return {int(std::ceil(m_stock.pw * m_scale)) + 2 * kShadow,
            int(std::ceil(m_stock.ph * m_scale)) + 2 * kShadow};
}

void LabelSheetPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF page(kShadow, kShadow, m_stock.pw * m_scale, m_stock.ph * m_scale);
    r_kit::paintShadow(p, page, 2);
    const QColor border(0xDF, 0xE3, 0xEF);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::white);
    p.drawRect(page);
    QColor empty(0xEE, 0xF1, 0xF6);
    empty.setAlphaF(0.55);
    p.setPen(QPen(border, 0.6));
    p.setBrush(empty);
    // Only the positions without an item are drawn here. The filled ones are LabelPreview
    // children, which paint themselves above this widget.
    for (int i = 0; i < m_labels.size(); ++i) {
        if (!m_labels[i]) {
            p.drawRect(positionBox(i));
        }
    }
}

// ---------------------------------------------------------------------------------------------

LabelsScreen::LabelsScreen(QList<LabelInitialItem> lines, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LabelsScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_layout->setSpacing(10);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("labelsSearch"));
    m_search->setPlaceholderText(
        QStringLiteral("Scan a barcode, or search by product name or SKU…"));
    m_search->addAction(asset_icons::icon(QStringLiteral("qr_scan"), labelsMutedColour(), 18),
                        QLineEdit::LeadingPosition);
    // textChanged also fires when code changes the text, not just on typing. That is why addItem()
    // and addAllResults() block the box's signals before they clear it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        diagnostics::safeRun([this, text] { return search(text); });
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // A scanner ends its code with Enter: the first result shown now is queued.
        if (!m_w.results.isEmpty()) {
            addItem(m_w.results.first(), 1);
        }
    });
    m_each = new QLineEdit(QStringLiteral("1"));
    m_each->setObjectName(QStringLiteral("labelsEach"));
    m_each->setValidator(labelsDigits(m_each));
    m_each->setMaxLength(4);
    m_each->setFixedWidth(64);

    m_designer = new LabelDesigner(m_w.stock, m_w.design);
    connect(m_designer, &LabelDesigner::designChanged, this, [this] {
        // feedDesigner() hands over the stock and then the design. A signal raised between the two
        // would copy the designer's old design over the wizard's new one, so signals are ignored
        // while the flag is set.
        if (m_feedingDesigner) {
            return;
        }
        // Edits on the canvas: the wizard's design follows without redrawing the step.
        m_w.chooseDesign(m_designer->design());
        m_w.selectedField = m_designer->selectedField();
        refreshCounts();
    });
    connect(m_designer, &LabelDesigner::savedDesignUsed, this, [this] {
        // The stock goes first and the design second, so whatever chooseStock() does to the
        // wizard's design, the saved design is the one that stands.
        m_w.chooseStock(m_designer->stock());
        m_w.chooseDesign(m_designer->design());
        rebuild();
        // Taken into use at once; stored without waiting.
        diagnostics::safeRun([this] { return persist(); });
    });

    new EscapeStepsBack(this, [this] { return wizardBack(); });
    // A screen opened with lines starts on the items step, while one opened empty starts where the
    // wizard's own state begins.
    if (!lines.isEmpty()) {
        m_w.step = LabelsWizard::itemsStep;
    }
    // The first drawing uses the wizard's defaults, so the screen does not wait for the loads
    // below. They are started one after another without waiting for each other, and restore(),
    // loadLabelPrinter() and loadInitial() draw again once they have their data.
    rebuild();

    diagnostics::safeRun([this] { return restore(); });
    diagnostics::safeRun([this] { return m_designer->loadSaved(); });
    diagnostics::safeRun([this] { return loadLabelPrinter(); });
    if (!lines.isEmpty()) {
        diagnostics::safeRun([this, lines] { return loadInitial(lines); });
    }
}

LabelsScreen::~LabelsScreen()
{
    // The persistent fields may sit outside any step's widgets just now: they go with the screen.
    takeBackPersistentFields();
    delete m_designer;
    delete m_search;
    delete m_each;
    for (QLineEdit* f : m_copyFields) {
        delete f;
    }
    for (QLineEdit* f : m_mrpFields) {
        delete f;
    }
    for (QLineEdit* f : m_batchFields) {
        delete f;
    }
}

// Each widget that must survive a step change has to be listed here, or it is deleted along with
// the step that holds it. A further per-item field map would also need adding to the destructor,
// to releaseFields() and to the focus test in rebuild(). Setting a null parent hides the widget as
// well, so the search box, the copies box and the designer are shown again by the steps that place
// them.
void LabelsScreen::takeBackPersistentFields()
{
    // Detached before the step that holds them is deleted, so they live on into the next one.
    const auto detach = [](QWidget* w) {
        if (w) {
            w->setParent(nullptr);
        }
    };
    detach(m_search);
    detach(m_each);
    detach(m_designer);
    for (QLineEdit* f : m_copyFields) {
        detach(f);
    }
    for (QLineEdit* f : m_mrpFields) {
        detach(f);
    }
    for (QLineEdit* f : m_batchFields) {
        detach(f);
    }
}

// Replaces everything visible with widgets made from m_w. It is called after a change of step,
// stock, items, results or busy state. Pointers to the previous step's labels and buttons are no
// longer current afterwards, so the step builders set those members anew.
void LabelsScreen::rebuild()
{
    // Focus is read before the fields are detached, because detaching hides them and takes the
    // focus away. The test on the three maps also means `focused` is used later only when it is a
    // field that survives the rebuild.
    const bool searchHadFocus = m_search && m_search->hasFocus();
    QWidget* focused = QApplication::focusWidget();
    const bool fieldHadFocus =
        focused && focused != m_search &&
        (m_copyFields.values().contains(focused) || m_mrpFields.values().contains(focused) ||
         m_batchFields.values().contains(focused));
    takeBackPersistentFields();
    // The old parts are hidden at once but deleted later, since rebuild() is often called from a
    // click or signal of a widget inside them. Deleting them here would destroy the sender while
    // its handler is still running. On the first call there is nothing to remove.
    for (QWidget* w : {m_header, m_bodyHost, m_bar}) {
        if (w) {
            m_layout->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
    }
    m_header = header();
    m_layout->addWidget(m_header);

    m_bodyHost = new QWidget;
    auto* stack = new QGridLayout(m_bodyHost);
    stack->setContentsMargins(0, 0, 0, 0);
    switch (m_w.step) {
    case LabelsWizard::stockStep:
        m_body = stockStep();
        break;
    case LabelsWizard::designStep:
        m_body = designStep();
        break;
    case LabelsWizard::itemsStep:
        m_body = itemsStep();
        break;
    case LabelsWizard::previewStep:
        m_body = previewStep();
        break;
    default:
        m_body = printStep();
        break;
    }
    stack->addWidget(m_body, 0, 0);
    m_veil = new QWidget;
    m_veil->setObjectName(QStringLiteral("labelsVeil"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    m_veil->setStyleSheet(
        QStringLiteral("QWidget#labelsVeil { background: rgba(255,255,255,140); }"));
    auto* veilLayout = new QVBoxLayout(m_veil);
    veilLayout->addWidget(new Spinner(32, 3, [] { return RetailTheme::primary(); }), 0,
                          Qt::AlignCenter);
    // The veil shares cell 0,0 with the body and is added after it, so it lies on top across the
    // same area. It is made on each rebuild, and m_w.busy alone decides whether it shows.
    stack->addWidget(m_veil, 0, 0);
    m_veil->setVisible(m_w.busy);
    m_layout->addWidget(m_bodyHost, 1);

    m_bar = wizardBar();
    m_layout->addWidget(m_bar);
    // Focus returns only to a field that the new step really shows. A scanner can thus go on
    // typing into the search box after an item is queued, while moving to another step leaves
    // focus alone.
    if (searchHadFocus && m_search->isVisible()) {
        m_search->setFocus();
    } else if (fieldHadFocus && focused->isVisible()) {
        focused->setFocus();
    }
}

// The light counterpart of rebuild(): it rewrites the total and the hint in place. Used while a
// copies field or the canvas is being edited, when a rebuild would detach the widget the user is
// working in.
void LabelsScreen::refreshCounts()
{
    if (m_totalLabel) {
        m_totalLabel->setStyledText(m_w.totalText());
    }
    if (m_hintLabel) {
        m_hintLabel->setStyledText(m_w.hint());
    }
}

void LabelsScreen::setBusy(bool busy)
{
    // A rebuild is needed both ways: it shows or hides the veil, and wizardBar() gives the print
    // buttons their actions only while the wizard is not busy.
    m_w.busy = busy;
    rebuild();
}

void LabelsScreen::toast(const QString& text, bool error)
{
    showSnackBar(this, text, std::chrono::seconds(4),
                 error ? RetailTheme::error() : r_kit::success());
}

bool LabelsScreen::designUses(LabelFieldType type) const
{
    return std::any_of(m_w.design.fields.begin(), m_w.design.fields.end(),
                       [type](const LabelField& f) { return f.type == type; });
}

QWidget* LabelsScreen::header()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    for (int i = 0; i < LabelsWizard::kSteps; ++i) {
        RFilterChip::Fields f;
        f.selected = m_w.step == i;
        // The chips go straight to a step without the nextEnabled() test that the Next button has.
        // The preview and print steps can therefore be drawn with nothing queued, and generate()
        // asks refusal() before it prints.
        f.onTap = [this, i] { goToStep(i); };
        auto* chip = new RFilterChip(
            QString::number(i + 1) + QStringLiteral(". ") + LabelsWizard::stepName(i), f);
        chip->setObjectName(QStringLiteral("labelsStep%1").arg(i));
        h->addWidget(chip);
    }
    h->addStretch(1);
    auto* summary = labelsText(m_w.stockSummary(), 13, 400, true);
    summary->setWordWrap(false);
    summary->setObjectName(QStringLiteral("labelsStockSummary"));
    h->addWidget(summary);
    m_totalLabel = labelsText(m_w.totalText(), 13, 700);
    m_totalLabel->setWordWrap(false);
    m_totalLabel->setObjectName(QStringLiteral("labelsTotal"));
    h->addWidget(m_totalLabel);
    return row;
}

// Builds the buttons for the current step: Back after the first step, Next before the last, and
// Download and Print on the last. The hint takes the stretch between them and is the label
// refreshCounts() updates.
QWidget* LabelsScreen::wizardBar()
{
    auto* bar = new QWidget;
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    if (m_w.step > LabelsWizard::stockStep) {
        auto* back = labelsButton(
            QStringLiteral("Back"), [this] { goToStep(m_w.step - 1); },
            QStringLiteral("arrow_back"));
        back->setObjectName(QStringLiteral("labelsBack"));
        h->addWidget(back);
    }
    m_hintLabel = labelsText(m_w.hint(), 13, 400, true);
    m_hintLabel->setObjectName(QStringLiteral("labelsHint"));
    h->addWidget(m_hintLabel, 1);
    if (m_w.step < LabelsWizard::printStep) {
        std::function<void()> next;
        if (m_w.nextEnabled()) {
            next = [this] { goToStep(m_w.step + 1); };
        }
        m_next = labelsButton(m_w.nextLabel(), next, {}, true);
        m_next->setObjectName(QStringLiteral("labelsNext"));
        h->addWidget(m_next);
    } else {
        m_next = nullptr;
        std::function<void()> download;
        std::function<void()> print;
        // With busy set, both actions stay empty, so a second click cannot start another run while
        // the first is still building or sending.
        if (!m_w.busy) {
            download = [this] { diagnostics::safeRun([this] { return generate(false); }); };
            print = [this] { diagnostics::safeRun([this] { return generate(true); }); };
        }
        auto* save =
            labelsButton(QStringLiteral("Download PDF"), download, QStringLiteral("download"));
        save->setObjectName(QStringLiteral("labelsDownload"));
        h->addWidget(save);
        auto* go = labelsButton(QStringLiteral("Print labels"), print, {}, true);
        go->setObjectName(QStringLiteral("labelsPrint"));
        h->addWidget(go);
    }
    return bar;
}

QWidget* LabelsScreen::stockTile(const LabelStock& stock)
{
    // Both the id and the label size must match. A stock with the chosen id but another width is
    // not marked, which keeps a custom size apart from an earlier one that shares its id.
    const bool chosen =
        stock.id == m_w.stock.id && stock.lw == m_w.stock.lw && stock.lh == m_w.stock.lh;
    // The stock is captured by value because the tile outlives the loop and the preset list it was
    // made from.
    auto* tile = new TapFrame([this, stock] { chooseStock(stock); });
    tile->setObjectName(QStringLiteral("labelsStockTile"));
    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border round each text and icon in the tile too.
    tile->setStyleSheet(
        QStringLiteral("QFrame#labelsStockTile { border:1px solid %1; "
                       "border-radius:8px; background:%2; }")
            .arg(chosen ? RetailTheme::primary().name() : r_kit::line().name(),
                 // A tint over the card's own fill, so the names read in dark themes too.
                 chosen ? QStringLiteral("rgba(%1,%2,%3,30)")
                              .arg(RetailTheme::primary().red())
                              .arg(RetailTheme::primary().green())
                              .arg(RetailTheme::primary().blue())
                        : QStringLiteral("transparent")));
    tile->setProperty("stockId", stock.id);
    auto* h = new QHBoxLayout(tile);
    h->setContentsMargins(10, 8, 10, 8);
    auto* icon = new QLabel;
    const QString iconName = stock.isRoll() ? QStringLiteral("ticket") : QStringLiteral("note");
    icon->setPixmap(asset_icons::icon(iconName, labelsMutedColour(), 20).pixmap(20, 20));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(labelsText(stock.name, 13, 600));
    if (!stock.note.isEmpty()) {
        texts->addWidget(labelsText(stock.note, 11.5, 400, true));
    }
    h->addLayout(texts, 1);
    if (chosen) {
        auto* check = new QLabel;
        check->setPixmap(
            asset_icons::icon(QStringLiteral("check"), RetailTheme::primary(), 20).pixmap(20, 20));
        h->addWidget(check);
    }
    return tile;
}

QWidget* LabelsScreen::stockStep()
{
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);

    auto* left = new QWidget;
    auto* col = new QVBoxLayout(left);
    col->addWidget(labelsText(QStringLiteral("What is loaded in the printer?"), 15, 700));
    col->addWidget(labelsText(
        QStringLiteral(
            "Pick the stock first — the label size decides everything about the design."),
        13, 400, true));
    auto* list = new QWidget;
    auto* tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 4, 8, 4);
    tiles->setSpacing(6);
    tiles->addWidget(labelsHeading(QStringLiteral("SHEETS (normal printer)")));
    // The presets are walked twice, once for sheets and once for rolls, so each group keeps the
    // order of presets() under its own heading.
    for (const LabelStock& s : LabelStock::presets()) {
        if (!s.isRoll()) {
            tiles->addWidget(stockTile(s));
        }
    }
    tiles->addWidget(labelsHeading(QStringLiteral("ROLLS (label printer)")));
    for (const LabelStock& s : LabelStock::presets()) {
        if (s.isRoll()) {
            tiles->addWidget(stockTile(s));
        }
    }
    tiles->addWidget(labelsHeading(QStringLiteral("CUSTOM")));
    auto* custom = labelsButton(
        QStringLiteral("Create a custom size…"),
        [this] { diagnostics::safeRun([this] { return editCustomSize(); }); },
        QStringLiteral("plus"));
    custom->setObjectName(QStringLiteral("labelsCustomSize"));
    tiles->addWidget(custom, 0, Qt::AlignLeft);
    // The custom stock is taken from the wizard's state, not from the preset list. Its tile
    // appears only while it is the current stock, so choosing a preset removes it at the next
    // rebuild.
    if (m_w.stock.isCustom()) {
        tiles->addWidget(stockTile(m_w.stock));
    }
    tiles->addStretch(1);
    auto* scroll = labelsScroll(list);
    col->addWidget(scroll, 1);
    h->addWidget(new RCard(left), 3);
    h->addWidget(sheetPreviewCard(), 2);
    return page;
}

// Moves the one long-lived designer into this step instead of making a new one, which keeps its
// selection and saved list across steps. show() is needed because detaching hid it.
QWidget* LabelsScreen::designStep()
{
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_designer);
    m_designer->show();
    return page;
}

// Carries the wizard's stock, design and business name to the designer. Call it after changing
// them from outside the designer, as chooseStock() and restore() do. Edits travel the other way
// through designChanged.
void LabelsScreen::feedDesigner()
{
    m_feedingDesigner = true;
    m_designer->setBusinessName(m_w.businessName);
    if (m_designer->stock() != m_w.stock) {
        m_designer->setStock(m_w.stock);
    }
    // The design is passed on only when it differs, because setting it clears the selected field
    // even if nothing else would change.
    if (m_designer->design() != m_w.design) {
        m_designer->setDesign(m_w.design);
    }
    m_feedingDesigner = false;
}

// Builds the row for one queued item, reusing the item's edit fields from the maps when they
// exist. The fields are keyed by variation id and filled from the item only when first made, so a
// rebuild keeps what has been typed.
QWidget* LabelsScreen::itemRow(int index)
{
    const LabelItem item = m_w.items.value(index);
    const qint64 id = item.variationId;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("labelsItem%1").arg(id));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(labelsText(itemTitle(item.productName, item.variation), 13, 600));
    const QString sku = item.barcode.isEmpty() ? QStringLiteral("no barcode") : item.barcode;
    texts->addWidget(
        labelsText(sku + QStringLiteral(" · ") + moneyText(item.price), 12, 400, true));
    h->addLayout(texts, 1);

    if (designUses(LabelFieldType::mrp)) {
        // operator[] adds a null entry for a new id, and the reference lets the field created
        // below land in the map directly. The field stays there when the design stops using this
        // kind and is placed again if the kind returns.
        QLineEdit*& f = m_mrpFields[id];
        if (!f) {
            f = new QLineEdit(item.mrp > 0 ? QString::number(item.mrp, 'f', 2) : QString());
            f->setPlaceholderText(QStringLiteral("Was price"));
            f->setAlignment(Qt::AlignRight);
            f->setFixedWidth(96);
            connect(f, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                bool ok = false;
                // Thousands commas are dropped before parsing, so "1,299.50" gives 1299.5. Blank
                // or unreadable text passes 0, and a field first made for such an item starts
                // blank.
                const double v = QString(text).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
                for (LabelItem& it : m_w.items) {
                    if (it.variationId == id) {
                        it = it.copyWith(std::nullopt, std::nullopt, ok ? v : 0);
                    }
                }
            });
        }
        h->addWidget(f);
    }
    if (designUses(LabelFieldType::batch)) {
        QLineEdit*& f = m_batchFields[id];
        if (!f) {
            f = new QLineEdit(item.batch);
            f->setPlaceholderText(QStringLiteral("Batch / lot"));
            f->setFixedWidth(110);
            connect(f, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                for (LabelItem& it : m_w.items) {
                    if (it.variationId == id) {
                        it = it.copyWith(text.trimmed());
                    }
                }
            });
        }
        h->addWidget(f);
    }
    // Handlers look the item up by id each time, because they are connected once and positions
    // shift. With A, B and C queued, removing A moves C from 2 to 1, and an index captured earlier
    // would then change the wrong item. It gives -1 once the item is gone.
    const auto indexOf = [this, id] {
        for (int i = 0; i < m_w.items.size(); ++i) {
            if (m_w.items[i].variationId == id) {
                return i;
            }
        }
        return -1;
    };
    auto* fewer = labelsButton(QStringLiteral("−"), [this, indexOf] {
        const int i = indexOf();
        setCopies(i, m_w.items.value(i).copies - 1);
    });
    fewer->setToolTip(QStringLiteral("One fewer"));
    fewer->setFixedWidth(40);
    fewer->setObjectName(QStringLiteral("labelsFewer"));
    h->addWidget(fewer);

    QLineEdit*& copies = m_copyFields[id];
    // The handlers below capture `copies` by value, which stores the field's pointer and not a
    // reference to the map slot. Later insertions may move that slot, but the pointer stays valid
    // as long as the field does.
    if (!copies) {
        copies = new QLineEdit(QString::number(item.copies));
        copies->setValidator(labelsDigits(copies));
        copies->setMaxLength(4);
        copies->setAlignment(Qt::AlignCenter);
        copies->setFixedWidth(76);
        connect(copies, &QLineEdit::textEdited, this, [this, indexOf](const QString& text) {
            bool ok = false;
            const int n = text.trimmed().toInt(&ok);
            const int i = indexOf();
            if (ok && n >= 0 && i >= 0) {
                // Calls the wizard directly and not this screen's setCopies(), which would write
                // the number back into the box while it is being typed in. Typing "05" counts as 5
                // here, and the box keeps "05" until the entry is finished.
                m_w.setCopies(i, n);
                refreshCounts();
            }
        });
        // Enter on an empty box passes 0, since toInt() on empty text gives 0. Leaving the box
        // empty without Enter is handled differently below.
        connect(copies, &QLineEdit::returnPressed, this, [this, indexOf, copies] {
            setCopies(indexOf(), copies->text().trimmed().toInt());
        });
        connect(copies, &QLineEdit::editingFinished, this, [this, indexOf, copies] {
            // This signal also fires when the field loses focus as its row is taken down, possibly
            // after the item was removed, hence the test for -1.
            const int i = indexOf();
            if (i < 0) {
                return;
            }
            const QString text = copies->text().trimmed();
            // An empty box gets its number back: with 12 copies queued, clearing the text leaves
            // the item at 12, and moving on writes "12" into the box again.
            setCopies(i, text.isEmpty() ? m_w.items[i].copies : text.toInt());
        });
    }
    h->addWidget(copies);
    auto* more = labelsButton(QStringLiteral("+"), [this, indexOf] {
        const int i = indexOf();
        setCopies(i, m_w.items.value(i).copies + 1);
    });
    more->setToolTip(QStringLiteral("One more"));
    more->setFixedWidth(40);
    more->setObjectName(QStringLiteral("labelsMore"));
    h->addWidget(more);
    auto* remove = labelsButton(
        QString(), [this, indexOf] { removeItem(indexOf()); }, QStringLiteral("close"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("labelsRemove"));
    h->addWidget(remove);
    return row;
}

QWidget* LabelsScreen::itemsStep()
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_search, 1);
    m_searchSpinner = new Spinner(16, 2, [] { return RetailTheme::primary(); });
    m_searchSpinner->setVisible(m_w.searching);
    searchRow->addWidget(m_searchSpinner);
    col->addLayout(searchRow);
    // The box was hidden when it was detached from the previous step, so placing it in the layout
    // is followed by an explicit show().
    m_search->show();

    const int found = int(m_w.results.size());
    // Adding all needs at least two matches. With fewer, the m_each box stays detached, keeping
    // its text for the next time it is shown.
    if (found >= 2) {
        auto* all = new QHBoxLayout;
        all->addWidget(labelsText(QString::number(found) + QStringLiteral(" matches"), 13, 600));
        all->addStretch(1);
        all->addWidget(labelsText(QStringLiteral("Each"), 13, 400, true));
        all->addWidget(m_each);
        m_each->show();
        auto* addAll = labelsButton(QStringLiteral("Add all ") + QString::number(found),
                                    [this] { addAllResults(); });
        addAll->setObjectName(QStringLiteral("labelsAddAll"));
        all->addWidget(addAll);
        col->addLayout(all);
    }
    if (found >= 1) {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const QVariantMap& r : m_w.results) {
            // The row is captured by value, because m_w.results may be replaced by a newer search
            // before this widget is gone.
            auto* result = new TapFrame([this, r] { addItem(r, 1); });
            result->setObjectName(QStringLiteral("labelsResult"));
            auto* rv = new QVBoxLayout(result);
            rv->setContentsMargins(8, 4, 8, 4);
            rv->setSpacing(1);
            rv->addWidget(labelsText(
                itemTitle(rowValue(r, "pname"), LabelItem::variationOf(rowValue(r, "var_name"))),
                13, 600));
            rv->addWidget(labelsText(rowValue(r, "sub_sku") + QStringLiteral(" · ") +
                                         moneyText(LabelItem::priceOf(r)),
                                     12, 400, true));
            rows->addWidget(result);
        }
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        scroll->setMaximumHeight(190);
        col->addWidget(scroll);
    }
    auto* queue = new QWidget;
    auto* q = new QVBoxLayout(queue);
    q->setContentsMargins(0, 0, 8, 0);
    q->setSpacing(0);
    if (m_w.items.isEmpty()) {
        auto* icon = new QLabel;
        icon->setPixmap(
            asset_icons::icon(QStringLiteral("label"), labelsMutedColour(), 36).pixmap(36, 36));
        q->addStretch(1);
        q->addWidget(icon, 0, Qt::AlignCenter);
        auto* none = labelsText(QStringLiteral("Nothing to label yet"), 13, 400, true);
        none->setAlignment(Qt::AlignCenter);
        q->addWidget(none);
    } else {
        for (int i = 0; i < m_w.items.size(); ++i) {
            if (i > 0) {
                q->addWidget(labelsDivider());
            }
            q->addWidget(itemRow(i));
        }
    }
    q->addStretch(1);
    auto* scroll = labelsScroll(queue);
    col->addWidget(scroll, 1);
    return new RCard(inner);
}

// Shows the first page with the queued items in place, and the skip slider when the wizard says it
// applies. The sheet is built at a scale fixed here, so a change of width needs a rebuild, which
// resizeEvent() does.
QWidget* LabelsScreen::previewStep()
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    auto* title = new QHBoxLayout;
    auto* heading = labelsText(m_w.previewTitle(), 15, 700);
    heading->setObjectName(QStringLiteral("labelsPreviewTitle"));
    title->addWidget(heading);
    title->addStretch(1);
    auto* countText = labelsText(m_w.previewCount(), 13, 400, true);
    countText->setWordWrap(false);
    countText->setObjectName(QStringLiteral("labelsPreviewCount"));
    title->addWidget(countText);
    col->addLayout(title);
    if (m_w.showsSkip()) {
        auto* row = new QHBoxLayout;
        row->addWidget(labelsHeading(QStringLiteral("SKIP USED")));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("labelsSkip"));
        // The range ends one short of the page, so at least one position is left to print on: with
        // 24 labels a page the slider runs from 0 to 23.
        slider->setRange(0, m_w.stock.perPage() - 1);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        // Set before the signals are connected, so giving the slider its starting value does not
        // call setSkip() and rebuild the step from within its own construction.
        slider->setValue(m_w.skipInEffect());
        connect(slider, &QSlider::sliderMoved, slider, [slider](int v) {
            slider->setToolTip(QStringLiteral("Skip ") + QString::number(v));
        });
        // Redrawn once the slider is let go (or moved by keys), not while it is dragged.
        connect(slider, &QSlider::valueChanged, this, [this, slider](int v) {
            if (!slider->isSliderDown()) {
                setSkip(v);
            }
        });
        connect(slider, &QSlider::sliderReleased, this,
                [this, slider] { setSkip(slider->value()); });
        row->addWidget(slider, 1);
        auto* starts = labelsText(m_w.skipText(), 13, 400, true);
        starts->setWordWrap(false);
        starts->setObjectName(QStringLiteral("labelsSkipText"));
        row->addWidget(starts);
        col->addLayout(row);
    }
    // The card's width over the page width, within 0.5..6 points a millimetre.
    const double width = std::max(320, this->width() - 80);
    // A screen 1000 pixels wide leaves 920, so a page 210 wide is drawn at about 4.38. A page 50
    // wide would come to 18.4 and is held at 6, so narrow stock is not blown up. The holder
    // centres whatever is narrower than the card.
    const double scale = std::clamp(width / m_w.stock.pw, 0.5, 6.0);
    auto* sheet =
        new LabelSheetPreview(m_w.design, m_w.stock, m_w.firstPageSlots(), scale, m_w.businessName);
    auto* holder = new QWidget;
    auto* hh = new QHBoxLayout(holder);
    hh->addStretch(1);
    hh->addWidget(sheet);
    hh->addStretch(1);
    auto* scroll = labelsScroll(holder);
    col->addWidget(scroll, 1);
    col->addWidget(labelsText(
        QStringLiteral("Shown at true proportions, with the same barcodes the PDF will contain."),
        12, 400, true));
    return new RCard(inner);
}

// Shared by the stock and print steps. Unlike previewStep() it uses FittedSheet, which adapts the
// scale to the card by itself. The overrun message is drawn from the stock's own fitsPage() at
// each rebuild, so it follows the chosen stock.
QWidget* LabelsScreen::sheetPreviewCard()
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->addWidget(labelsHeading(m_w.sheetPreviewTitle().toUpper()));
    col->addWidget(new FittedSheet(m_w.design, m_w.stock, m_w.firstPageSlots(), m_w.businessName),
                   1);
    if (!m_w.stock.fitsPage()) {
        auto* warn = labelsErrorText(QStringLiteral(
            "This layout is bigger than the page — reduce the size, columns or margins."));
        warn->setObjectName(QStringLiteral("labelsOverrun"));
        col->addWidget(warn);
    }
    return new RCard(inner);
}

QWidget* LabelsScreen::printStep()
{
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->addWidget(labelsText(QStringLiteral("Before printing"), 15, 700));
    col->addWidget(labelsText(m_w.printAdvice(), 13, 400, true));
    col->addWidget(labelsHeading(QStringLiteral("PRINT ON")));
    auto* printers = new QComboBox;
    printers->setObjectName(QStringLiteral("labelsPrinter"));
    printers->addItem(QStringLiteral("Open as a PDF to print"), QString());
    // The entry's text may carry " (default)", while its data holds the bare printer name. Lookup
    // and saving both go by the data, so the suffix never becomes part of a stored name.
    for (const SystemPrinter& p : m_w.printers) {
        printers->addItem(p.name + (p.isDefault ? QStringLiteral(" (default)") : QString()),
                          p.name);
    }
    // A printer that is not listed gives -1, and the box falls back to its first entry, the PDF
    // one.
    const int at = printers->findData(m_w.printerName);
    printers->setCurrentIndex(at < 0 ? 0 : at);
    // activated fires only when the user picks an entry, so the setCurrentIndex() above does not
    // store a printer choice each time the step is drawn.
    connect(printers, &QComboBox::activated, this, [this, printers](int index) {
        const QString name = printers->itemData(index).toString();
        diagnostics::safeRun([this, name] { return chooseLabelPrinter(name); });
    });
    col->addWidget(printers);
    auto* hint = labelsText(m_w.printerHint(), 12, 400, true);
    hint->setObjectName(QStringLiteral("labelsPrinterHint"));
    col->addWidget(hint);
    col->addWidget(labelsDivider());
    auto* total = new QHBoxLayout;
    total->addWidget(labelsHeading(QStringLiteral("TOTAL")));
    total->addStretch(1);
    auto* totalText = labelsText(m_w.printTotal(), 14, 700);
    totalText->setWordWrap(false);
    totalText->setObjectName(QStringLiteral("labelsPrintTotal"));
    total->addWidget(totalText);
    col->addLayout(total);
    col->addStretch(1);
    h->addWidget(new RCard(inner), 1);
    h->addWidget(sheetPreviewCard(), 1);
    return page;
}

// Height changes are passed over because previewStep() derives its scale from the width alone, and
// its sheet scrolls when it is too tall.
void LabelsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The preview's scale follows the card's width.
    if (m_w.step == LabelsWizard::previewStep &&
        event->size().width() != event->oldSize().width()) {
        rebuild();
    }
}

void LabelsScreen::goToStep(int step)
{
    // Held to the existing steps, so callers may pass one step before or after the current one
    // without checking: -1 becomes 0.
    m_w.step = std::clamp(step, 0, LabelsWizard::kSteps - 1);
    rebuild();
}

// Goes back by one thing at a time: a selected field on the design step is cleared first, and only
// a second call leaves the step. Returns false when there was neither a selection to clear nor a
// step to go back to.
bool LabelsScreen::wizardBack()
{
    m_w.selectedField = m_designer->selectedField();
    if (m_w.step == LabelsWizard::designStep && m_designer->clearSelection()) {
        m_w.selectedField = -1;
        return true;
    }
    if (!m_w.back()) {
        return false;
    }
    rebuild();
    return true;
}

// The wizard takes the stock first, then the designer is brought in line, then the step is drawn
// from both. Nothing is stored here: editCustomSize() persists a custom size itself, and a preset
// is stored when labels are generated.
void LabelsScreen::chooseStock(const LabelStock& stock)
{
    m_w.chooseStock(stock);
    feedDesigner();
    rebuild();
}

void LabelsScreen::setSkip(int skip)
{
    // Moving the slider to the value already set stops here, which saves a full redraw of the
    // sheet.
    if (m_w.skip == skip) {
        return;
    }
    m_w.skip = skip;
    rebuild();
}

// Runs on each change of the search text. Runs may overlap, and m_searchRun tells which one is
// newest: a run that finds a different number after its wait leaves the state alone and does not
// emit searched().
QCoro::Task<void> LabelsScreen::search(QString text)
{
    QPointer<LabelsScreen> self(this);
    // Counted up before the text is judged, so even text that makes no query cancels a read still
    // under way. Otherwise the old answer could fill the list again after the box was emptied.
    const int run = ++m_searchRun;
    const std::optional<LabelQuery> query = labelSearchQuery(
        text, qint64(platform::preferences().getNumber(QStringLiteral("bid")).value_or(0)));
    if (!query) {
        m_w.results.clear();
        m_w.searching = false;
        rebuild();
        emit searched();
        co_return;
    }
    m_w.searching = true;
    if (m_searchSpinner) {
        m_searchSpinner->show();
    }
    LocalDB db;
    const QString sql = query->sql;
    const QVariantList args = query->args;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A newer search has the field now: this answer is stale.
    if (!self || run != m_searchRun) {
        co_return;
    }
    m_w.searching = false;
    // A failed read shows as no results, without a message. The previous list is not kept, since
    // it belongs to other text.
    m_w.results = rows.ok() && rows.error.isEmpty() ? rows.value : DbRows();
    rebuild();
    emit searched();
}

// Queues a row, brings its copies field up to date and empties the search. A negative index means
// the wizard did not take the row, in which case there is no field to update, but the search is
// cleared all the same.
void LabelsScreen::addItem(const QVariantMap& row, int copies, const QString& batch)
{
    const int index = m_w.addItem(row, copies, batch);
    if (index >= 0) {
        syncCopyField(index);
    }
    // A new search run supersedes any still under way; clearing the text must not search again.
    ++m_searchRun;
    m_w.searching = false;
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    rebuild();
}

void LabelsScreen::addAllResults()
{
    const int each = LabelsWizard::eachCopies(m_each->text());
    // The loop walks its own copy, so it does not depend on what the wizard's addItem() does to
    // the result list on the way.
    const DbRows rows = m_w.results;
    for (const QVariantMap& row : rows) {
        const int index = m_w.addItem(row, each);
        if (index >= 0) {
            syncCopyField(index);
        }
    }
    ++m_searchRun;
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    rebuild();
}

void LabelsScreen::setCopies(int index, int copies)
{
    // Also takes the -1 that a row's lookup gives for an item already removed, so the buttons need
    // no test of their own.
    if (index < 0 || index >= m_w.items.size()) {
        return;
    }
    m_w.setCopies(index, copies);
    // Writes back the number the item now holds, not the one passed in, so the box shows what will
    // be printed. An entry of "007" is tidied to "7" here.
    syncCopyField(index);
    refreshCounts();
}

// Needs a valid index, which callers check beforehand. An item whose row has not been drawn yet
// has no field, and its field will start with the right number when made.
void LabelsScreen::syncCopyField(int index)
{
    const LabelItem& item = m_w.items[index];
    QLineEdit* field = m_copyFields.value(item.variationId);
    const QString text = QString::number(item.copies);
    // Equal text is left alone so the caret does not jump. setText() does not emit textEdited, so
    // writing here does not lead back into the typing handler.
    if (field && field->text() != text) {
        field->setText(text);
        field->setCursorPosition(int(text.size()));
    }
}

// take() removes the field from its map at once, so the next detach or focus test cannot reach it
// while its deletion is pending. If the same variation is queued again, it gets new fields filled
// from its new item, not the old text.
void LabelsScreen::releaseFields(qint64 id)
{
    for (QHash<qint64, QLineEdit*>* fields : {&m_copyFields, &m_mrpFields, &m_batchFields}) {
        if (QLineEdit* f = fields->take(id)) {
            f->hide();
            f->deleteLater();
        }
    }
}

void LabelsScreen::removeItem(int index)
{
    if (index < 0 || index >= m_w.items.size()) {
        return;
    }
    // The fields go first because the id is read from the item, which is gone after the next line.
    releaseFields(m_w.items[index].variationId);
    m_w.removeItem(index);
    rebuild();
}

QCoro::Task<void> LabelsScreen::persist()
{
    // Both texts are made before the first wait, so they describe the same moment: an edit made
    // while the stock is being stored cannot leave a newer design beside an older stock.
    const QString stockText =
        QString::fromUtf8(QJsonDocument(m_w.stock.toJson()).toJson(QJsonDocument::Compact));
    const QString designText =
        QString::fromUtf8(QJsonDocument(m_w.design.toJson()).toJson(QJsonDocument::Compact));
    PreferenceStore& prefs = platform::preferences();
    const bool stockStored = co_await prefs.setString(kStockKey, stockText);
    const bool designStored = co_await prefs.setString(kDesignKey, designText);
    // A failed store is passed over without a message, and the current stock and design stay in
    // use on the screen.
    Q_UNUSED(stockStored);
    Q_UNUSED(designStored);
}

// Loads the business name and the last stored stock and design, then hands whatever was found to
// the wizard. Either part may be absent. The designer is fed before the rebuild so that the design
// step does not show the old values.
QCoro::Task<void> LabelsScreen::restore()
{
    QPointer<LabelsScreen> self(this);
    const QString business = co_await localBusinessName();
    if (!self) {
        co_return;
    }
    m_w.businessName = business;
    const PreferenceStore& prefs = platform::preferences();
    // One attempt: an unreadable stock also keeps the stored design out.
    const auto read = [&prefs](const QString& key, bool* stop) -> std::optional<QJsonObject> {
        const std::optional<PreferenceValue> value = prefs.value(key);
        // A key that was never stored is not an error: `stop` stays false, so a missing stock
        // still lets the design be read.
        if (!value) {
            return std::nullopt;
        }
        const QString* text = std::get_if<QString>(&*value);
        if (!text) {
            *stop = true;
            return std::nullopt;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            *stop = true;
            return std::nullopt;
        }
        // Valid JSON that is not an object, such as [1,2], counts as absent and does not set
        // `stop`. Only a value that is not text, or text that does not parse, does.
        return doc.isObject() ? std::optional<QJsonObject>(doc.object()) : std::nullopt;
    };
    bool stop = false;
    std::optional<LabelStock> stock;
    std::optional<LabelTemplate> design;
    if (const std::optional<QJsonObject> s = read(kStockKey, &stop)) {
        stock = LabelStock::fromJson(*s);
    }
    if (!stop) {
        if (const std::optional<QJsonObject> d = read(kDesignKey, &stop)) {
            design = LabelTemplate::fromJson(*d);
        }
    }
    m_w.restore(stock, design);
    feedDesigner();
    rebuild();
    emit restored();
}

QCoro::Task<void> LabelsScreen::loadLabelPrinter()
{
    QPointer<LabelsScreen> self(this);
    const DocumentPrinterConfig stored = co_await DocumentPrinter::loadLabel();
    const QList<SystemPrinter> printers = co_await DocumentPrinter::listSystemPrinters();
    if (!self) {
        co_return;
    }
    m_w.printers = printers;
    // The stored printer is used only if the system lists it now; otherwise the name stays empty
    // and the print step offers the PDF. The stored setting is not changed, so the printer is
    // picked again on a later visit when it is back.
    m_w.printerName.clear();
    for (const SystemPrinter& p : printers) {
        if (p.name == stored.printerName) {
            m_w.printerName = p.name;
        }
    }
    rebuild();
    emit printersLoaded();
}

// Queues the lines the screen was opened with. All rows are read before any is queued, so a
// failure in a later query does not leave half of the lines behind.
QCoro::Task<void> LabelsScreen::loadInitial(QList<LabelInitialItem> lines)
{
    QPointer<LabelsScreen> self(this);
    QList<qint64> ids;
    for (const LabelInitialItem& line : lines) {
        ids << line.variationId;
    }
    QHash<qint64, QVariantMap> rows;
    const QList<LabelQuery> queries = labelRowsQueries(ids);
    for (const LabelQuery& q : queries) {
        LocalDB db;
        const QString sql = q.sql;
        const QVariantList args = q.args;
        const DbResult<DbRows> part = co_await db.getDataTable(sql, args);
        if (!self) {
            co_return;
        }
        // A failed read queues nothing and says nothing.
        if (!part.ok() || !part.error.isEmpty()) {
            emit initialLoaded();
            co_return;
        }
        for (const QVariantMap& row : part.value) {
            if (const std::optional<LabelItem> item = LabelItem::fromRow(row)) {
                // Keyed by variation id because the database may return rows in another order. The
                // second loop follows the lines themselves, so the queue keeps their order, and
                // two lines for one variation can both use the same row.
                rows.insert(item->variationId, row);
            }
        }
    }
    int missing = 0;
    for (const LabelInitialItem& line : lines) {
        const auto found = rows.constFind(line.variationId);
        if (found == rows.constEnd()) {
            // Counts lines, not distinct variations: the same unknown id on two lines adds 2 to
            // the number in the message.
            ++missing;
            continue;
        }
        const int index = m_w.addItem(*found, line.copies, line.batch);
        if (index >= 0) {
            syncCopyField(index);
        }
    }
    rebuild();
    if (missing > 0) {
        toast(labels_screen::notInCatalogueText(missing), true);
    }
    emit initialLoaded();
}

QCoro::Task<void> LabelsScreen::editCustomSize()
{
    QPointer<LabelsScreen> self(this);
    QWidget* context = this;
    const LabelStock current = m_w.stock;
    const std::optional<LabelStock> made = co_await editCustomStock(context, current);
    // No stock comes back when nothing was made, and the current one then stays both in use and in
    // store. The screen is checked as well because it may have closed while the editor was open.
    if (!self || !made) {
        co_return;
    }
    // Comes before persist(), which stores whatever the wizard holds at that moment.
    chooseStock(*made);
    co_await persist();
}

// The choice shows at once and is stored afterwards. The stored configuration is loaded and copied
// with just the name and the flag changed, so its other settings are kept. No member is used after
// the first wait, so there is no check that the screen still exists.
QCoro::Task<void> LabelsScreen::chooseLabelPrinter(QString name)
{
    m_w.printerName = name;
    rebuild();
    const DocumentPrinterConfig stored = co_await DocumentPrinter::loadLabel();
    const DocumentPrinterConfig chosen = stored.copyWith(name, !name.isEmpty());
    const bool saved = co_await DocumentPrinter::saveLabel(chosen);
    Q_UNUSED(saved);
}

// Builds the labels and passes them to deliver(): `open` is true for Print and false for Download.
// Each way out emits generated() as long as the screen still exists, so a listener hears the end
// of refused and failed runs too.
QCoro::Task<void> LabelsScreen::generate(bool open)
{
    QPointer<LabelsScreen> self(this);
    const QPointer<QWidget> context(this);
    const QString module = QStringLiteral("inventory");
    const QString subTab = QStringLiteral("labels");
    const QString action = QStringLiteral("print");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    if (!self || !allowed) {
        if (self) {
            emit generated();
        }
        co_return;
    }
    // Asked before the busy state is set, so a refusal leaves the step as it was and has no veil
    // to take away.
    if (const std::optional<QString> why = m_w.refusal()) {
        toast(*why, true);
        emit generated();
        co_return;
    }
    setBusy(true);
    co_await persist();
    if (!self) {
        co_return;
    }
    const QString business = m_w.businessName;
    // The items, skip, stock and design are copied into the coroutine, so changes made in the
    // wizard while the PDF is being built do not alter it.
    const QList<LabelItem> items = m_w.itemsToPrint();
    const int skip = m_w.skipInEffect();
    const LabelStock stock = m_w.stock;
    const LabelTemplate design = m_w.design;
    const LabelRenderResult built = co_await buildLabelsPdf(business, items, skip, stock, design);
    if (!self) {
        co_return;
    }
    // Empty output counts as a failure even without an error text, in which case the message says
    // that nothing was drawn. The busy state is ended here because deliver(), which otherwise ends
    // it, is not reached.
    if (!built.error.isEmpty() || built.bytes.isEmpty()) {
        setBusy(false);
        const QString why =
            built.error.isEmpty() ? QStringLiteral("nothing was drawn") : built.error;
        toast(QStringLiteral("Could not build the labels: ") + why, true);
        emit generated();
        co_return;
    }
    co_await deliver(built, open);
    if (self) {
        emit generated();
    }
}

// Takes one of three ways: straight to the chosen printer, into a PDF viewer when no printer is
// chosen, or into a saved file when `open` is false. Each sets either a failure or a success text,
// and the messages are decided once at the end.
QCoro::Task<void> LabelsScreen::deliver(LabelRenderResult built, bool open)
{
    QPointer<LabelsScreen> self(this);
    const int n = built.labelCount;
    // Read before the wait, so the message names the printer the job was sent to even if another
    // is chosen meanwhile.
    const QString printer = m_w.printerName;
    std::optional<QString> failure;
    QString success;
    if (open && !printer.isEmpty()) {
        const QByteArray bytes = built.bytes;
        const SilentPrintResult sent = co_await printLabelsPdf(bytes, printer);
        if (!self) {
            co_return;
        }
        if (sent.error) {
            failure = *sent.error;
        } else {
            success = LabelsWizard::sentText(n, printer);
        }
    } else if (open) {
        if (retail_pdf_open::openPdfDocument(built.bytes, QStringLiteral("labels"))) {
            success = LabelsWizard::readyText(n);
        } else {
            failure = QStringLiteral("Could not open the PDF viewer.");
        }
    } else if (retail_pdf_open::savePdfDocument(built.bytes, QStringLiteral("labels"))) {
        success = LabelsWizard::savedText(n);
    } else {
        failure = QStringLiteral("Could not save the PDF.");
    }
    setBusy(false);
    // A failure is always said, warnings or not. A printed run also says where it went; an
    // opened or saved one leaves the word to the warnings when there are any.
    if (failure) {
        toast(*failure, true);
    } else if (built.warnings.isEmpty() || (open && !printer.isEmpty())) {
        toast(success, false);
    }
    if (!built.warnings.isEmpty()) {
        const QList<LabelWarning> warnings = built.warnings;
        // Started without waiting, so generate() can finish and emit generated() while the
        // warnings are still open.
        diagnostics::safeRun([this, warnings, n] { return showWarnings(warnings, n); });
    }
}

QCoro::Task<void> LabelsScreen::showWarnings(QList<LabelWarning> warnings, int count)
{
    QPointer<LabelsScreen> self(this);
    auto* title = labelsText(LabelsWizard::warningsTitle(count, int(warnings.size())), 16, 700);
    title->setObjectName(QStringLiteral("labelsWarningsTitle"));
    auto* content = new QWidget;
    content->setFixedWidth(460);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(labelsText(
        QStringLiteral("These printed, but not as the symbology you chose. Fix the barcode numbers "
                       "in the product catalogue and reprint."),
        13, 400, true));
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    // At most 40 rows are built, while the title is given the full number: with 55 warnings it
    // counts 55 and the list shows the first 40.
    for (const LabelWarning& w : warnings.mid(0, 40)) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(
            asset_icons::icon(QStringLiteral("warning"), r_kit::amber(), 16).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = labelsText(w.value + QStringLiteral(" — ") + w.message, 12.5);
        text->setObjectName(QStringLiteral("labelsWarning"));
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    auto* scroll = labelsScroll(list);
    scroll->setMaximumHeight(260);
    col->addWidget(scroll);
    auto* close =
        new KitButton(QStringLiteral("Close"), KitButton::Variant::Text, KitButton::Tone::Primary);
    // The route is looked up at the click and not here, because the button is not part of a shown
    // dialog yet.
    close->setAction([close] {
        if (auto* route = ModalRoute::of(close)) {
            route->pop(QVariant());
        }
    });
    RAlertDialog::Fields f;
    f.title = title;
    f.content = content;
    f.actions = {close};
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("labelsWarnings"));
    QWidget* context = self.data();
    const ModalOptions options;
    const QVariant closed = co_await showOverlayDialog(context, dialog, options);
    Q_UNUSED(closed);
}

namespace labels_screen {

// Opens the wizard as a drill page for the given lines. Lines that yield no items give a message
// and no page, and a context outside the retail navigation does nothing.
void openLabelsForLines(QWidget* context, const QVariantList& lines, const QString& title)
{
    const QList<LabelInitialItem> items = labelItemsForLines(lines);
    if (items.isEmpty()) {
        showSnackBar(context, kNothingToLabel, std::chrono::seconds(4), RetailTheme::error());
        return;
    }
    RetailNavState* nav = RetailNavScope::maybeOf(context);
    if (!nav) {
        return;
    }
    // The items are captured by value because the page is built through this callback, which must
    // not depend on locals of this function.
    nav->pushDrill(RetailDrillPage(title, [items] { return new LabelsScreen(items); }));
}

} // namespace labels_screen
