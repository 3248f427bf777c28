/*
 * Lets the user place cheque fields on a canvas, print a sample of the unsaved layout and store
 * the result. The designer widget holds two sets of boxes, one for the single cheque and one
 * shared by the three sheet stocks. Each control changes the state and calls render(), which
 * passes the state back to the widgets. working() turns the state into a setup, which sample()
 * prints and save() stores. openChequeLayoutDesigner loads the stored values, shows the widget in
 * a dialog and answers whether it saved; installChequeLayoutDesigner makes it available to the
 * setup dialog.
 */
#include "retail/print/cheque_layout_designer.h"

#include "diagnostics/safe_run.h"
#include "retail/print/cheque_dialogs.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/layout_canvas.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using BoxList = QList<std::shared_ptr<LayoutBox>>;

// The sheet layout's page: the cheque third of a Letter voucher sheet.
constexpr double kSheetWidthMm = 215.9;
// 215.9 × 88.9 mm is 8.5 × 3.5 inches. The note in render() repeats both figures as text, so a
// change here needs one there.
constexpr double kSheetHeightMm = 88.9;
constexpr int kCanvasHeight = 340;
constexpr double kNudgeLimitMm = 30;

// Every layout field in the order the boxes are listed and drawn; the single cheque has the
// first six (no signature line).
const QStringList& designerFieldKeys()
{
    static const QStringList keys{QStringLiteral("date"),     QStringLiteral("payee"),
                                  QStringLiteral("amount"),   QStringLiteral("words"),
                                  QStringLiteral("memo"),     QStringLiteral("address"),
                                  QStringLiteral("signature")};
    return keys;
}
// Counts from the front of designerFieldKeys(), so the signature must stay last in that list.
constexpr int kSingleFieldCount = 6;

QString designerStockChip(ChequeStock stock)
{
    switch (stock) {
    case ChequeStock::top:
        return QStringLiteral("Cheque on top");
    case ChequeStock::middle:
        return QStringLiteral("Cheque in the middle");
    case ChequeStock::bottom:
        return QStringLiteral("Cheque at the bottom");
    case ChequeStock::single:
        break;
    }
    return QStringLiteral("Single cheque");
}

std::shared_ptr<LayoutBox> layoutBoxOf(const QString& key, const ChequeBox& b)
{
    // Boxes are shared pointers, so the canvas and the designer's lists hold the same objects and
    // a move made on the canvas needs no copying back.
    return std::make_shared<LayoutBox>(LayoutBox{key, chequeFieldLabel(key), b.x, b.y, b.w, b.h});
}

// The sheet boxes a voucher map holds, in the field order (a missing key gives no box).
BoxList voucherBoxes(const ChequeBoxes& map)
{
    BoxList out;
    for (const QString& key : designerFieldKeys()) {
        if (const std::optional<ChequeBox> b = map.value(key)) {
            out.append(layoutBoxOf(key, *b));
        }
    }
    return out;
}

// The single cheque's boxes: each field's position with its stored size, or the size derived
// for it on a cheque of the opened setup's width and height.
BoxList singleBoxes(const ChequeSetup& opened, const ChequeFields& fields)
{
    // Only the size and the fields are carried over, so the boxes are worked out without the
    // opened setup's shift or voucher layout.
    ChequeSetup sized;
    sized.width = opened.width;
    sized.height = opened.height;
    sized.fields = fields;
    const ChequeBoxes boxes = sized.singleBoxes();
    BoxList out;
    for (int i = 0; i < kSingleFieldCount; ++i) {
        const QString& key = designerFieldKeys()[i];
        if (const std::optional<ChequeBox> b = boxes.value(key)) {
            out.append(layoutBoxOf(key, *b));
        }
    }
    return out;
}

ChequeBox chequeBoxOf(const LayoutBox& box)
{
    // The numbers are taken from the box's JSON form, so what is stored is what the box itself
    // would write. A key absent from it would read as 0.
    const QJsonObject j = box.toJson();
    return ChequeBox{j.value(QLatin1String("x")).toDouble(), j.value(QLatin1String("y")).toDouble(),
                     j.value(QLatin1String("w")).toDouble(),
                     j.value(QLatin1String("h")).toDouble()};
}

// A shift entry: a number held to ±30 mm; empty or unreadable text keeps `fallback`.
double nudgeFrom(const QLineEdit* entry, double fallback)
{
    bool ok = false;
    const double v = entry->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return fallback;
    }
    return std::clamp(v, -kNudgeLimitMm, kNudgeLimitMm);
}

QLabel* designerNote(const QString& text)
{
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    note->setStyleSheet(
        QStringLiteral("color:%1;font-size:12px;").arg(RetailTheme::mutedText().name()));
    return note;
}

class ChequeLayoutDesigner final : public QWidget {
public:
    // Members are initialised in the order they are declared, so m_setup must stay declared before
    // the fields and voucher members that read it. The parameter `setup` has been moved from by
    // then and must not be used. build() comes before render(), which needs every widget to exist.
    ChequeLayoutDesigner(ChequeSetup setup, ChequeStock stock, ChequePdfOpener openPdf)
        : m_setup(std::move(setup)), m_openPdf(std::move(openPdf)), m_stock(stock),
          m_fields(m_setup.fields),
          m_voucher(voucherBoxes(m_setup.voucher.value_or(ChequeSetup::defaultVoucher()))),
          m_voucherSet(m_setup.voucher.has_value())
    {
        m_single = singleBoxes(m_setup, m_fields);
        // One stored width is enough to treat the single layout as the user's own. Without any,
        // the sizes are derived, and working() must not turn them into stored ones.
        m_singleSet = std::any_of(m_setup.fields.begin(), m_setup.fields.end(),
                                  [](const auto& e) { return e.second.w.has_value(); });
        build();
        render();
    }

    // The buttons are made here because they act on this widget, but the dialog places them in its
    // own action row, in the order of this list.
    QList<QWidget*> actions() const { return m_actions; }

private:
    bool isSingle() const { return m_stock == ChequeStock::single; }
    // Returned by reference: the three sheet stocks share one list, so moving a field for one of
    // them moves it for all three.
    BoxList& shownBoxes() { return isSingle() ? m_single : m_voucher; }

    void build()
    {
        setObjectName(QStringLiteral("cheque-designer"));
        // The dialog is white; the scroll area round this content would show the window's grey.
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAutoFillBackground(true);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);

        auto* caption = new QLabel(QStringLiteral("CHEQUE STYLE"));
        caption->setStyleSheet(QStringLiteral("color:%1;font-size:11px;font-weight:600;")
                                   .arg(RetailTheme::mutedText().name()));
        col->addWidget(caption);
        m_chips = new QHBoxLayout;
        m_chips->setSpacing(8);
        col->addLayout(m_chips);

        m_note = designerNote(QString());
        m_note->setObjectName(QStringLiteral("cheque-designer-note"));
        col->addWidget(m_note);

        m_canvas = new LayoutCanvas(canvasConfig());
        m_canvas->setFixedHeight(kCanvasHeight);
        col->addWidget(m_canvas);

        m_selected = new QLabel;
        m_selected->setObjectName(QStringLiteral("cheque-designer-selected"));
        m_selected->setStyleSheet(
            QStringLiteral("color:%1;font-size:13px;").arg(RetailTheme::bodyText().name()));
        col->addWidget(m_selected);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_snap = new QCheckBox(QStringLiteral("Snap to grid"));
        m_snap->setObjectName(QStringLiteral("cheque-designer-snap"));
        // The box is still unchecked here; the first render() sets it from m_snapOn with its
        // signals blocked.
        connect(m_snap, &QCheckBox::toggled, this, [this](bool on) {
            m_snapOn = on;
            render();
        });
        row->addWidget(m_snap);
        m_grid = new QComboBox;
        m_grid->setObjectName(QStringLiteral("cheque-designer-grid"));
        m_grid->addItem(QStringLiteral("1 mm"), 1.0);
        m_grid->addItem(QStringLiteral("2.5 mm"), 2.5);
        m_grid->addItem(QStringLiteral("5 mm"), 5.0);
        // activated is sent for a user's choice and not when render() sets the index.
        connect(m_grid, &QComboBox::activated, this, [this](int i) {
            m_gridMm = m_grid->itemData(i).toDouble();
            render();
        });
        row->addWidget(m_grid);
        // The typed shift lives in these two entries alone. render() does not write to them, so
        // the text survives a redraw, and working() reads it when it is needed.
        m_nx = nudgeEntry(QStringLiteral("nudge_x"), m_setup.nudgeX);
        m_ny = nudgeEntry(QStringLiteral("nudge_y"), m_setup.nudgeY);
        row->addWidget(new RField(QStringLiteral("Move right"), m_nx));
        row->addWidget(new RField(QStringLiteral("Move down"), m_ny));
        row->addStretch(1);
        col->addLayout(row);

        col->addWidget(designerNote(QStringLiteral(
            "Move right and Move down shift every field together, in millimetres (-30 to 30); a "
            "minus figure moves left or up. Reset puts every field back where it prints as "
            "standard.")));
        // Spare height goes below, so switching styles does not shift the rows.
        col->addStretch(1);

        m_reset = new KitButton(QStringLiteral("Reset"), KitButton::Variant::Text,
                                KitButton::Tone::Primary);
        m_reset->setObjectName(QStringLiteral("cheque-designer-reset"));
        m_reset->setAction([this] { reset(); });
        m_sampleButton = new KitButton(QStringLiteral("Print sample on plain paper"),
                                       KitButton::Variant::Text, KitButton::Tone::Primary);
        m_sampleButton->setObjectName(QStringLiteral("cheque-designer-sample"));
        m_sampleButton->setAction([this] { diagnostics::safeRun([this] { return sample(); }); });
        auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                  KitButton::Tone::Primary, QVariant(false));
        cancel->setObjectName(QStringLiteral("cheque-designer-cancel"));
        m_save = new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                               KitButton::Tone::Primary);
        m_save->setObjectName(QStringLiteral("cheque-designer-save"));
        // safeRun starts the task, as a button's action cannot wait for it. The task itself
        // refuses to start while another is busy.
        m_save->setAction([this] { diagnostics::safeRun([this] { return save(); }); });
        m_actions = {m_reset, m_sampleButton, cancel, m_save};
    }

    QLineEdit* nudgeEntry(const QString& key, double value)
    {
        auto* entry = new QLineEdit(_mmText(value));
        entry->setObjectName(QStringLiteral("cheque-designer-") + key);
        entry->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        entry->setFixedWidth(90);
        return entry;
    }

    LayoutCanvas::Config canvasConfig()
    {
        LayoutCanvas::Config c;
        const bool single = isSingle();
        // The key separates the single cheque's canvas from the sheet's; the three sheet stocks
        // share one key, as they share their page and boxes.
        c.key = QStringLiteral("cheque-designer-canvas-") +
                (single ? QStringLiteral("single") : QStringLiteral("voucher"));
        c.pageWidth = single ? m_setup.width : kSheetWidthMm;
        c.pageHeight = single ? m_setup.height : kSheetHeightMm;
        c.boxes = shownBoxes();
        c.grid = m_gridMm;
        c.snap = m_snapOn;
        c.selected = m_selectedId;
        // An empty id clears the selection. The redraw updates the line of text under the canvas.
        c.onSelect = [this](std::optional<QString> id) {
            m_selectedId = std::move(id);
            render();
        };
        // The call brings no data, because the moved box is already in the shown list. It marks
        // that list as the user's own, so working() will store it; a layout never touched stays
        // unmarked.
        c.onChanged = [this] {
            (isSingle() ? m_singleSet : m_voucherSet) = true;
            render();
        };
        return c;
    }

    void renderChips()
    {
        // The tapped chip is still in its own event handler: the old ones go later.
        while (QLayoutItem* item = m_chips->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            // Removing an item from the layout passes it to the caller, and deleting it does not
            // delete its widget. The stretch at the end is such an item too, without a widget.
            delete item;
        }
        for (const ChequeStock stock : chequeStocks()) {
            RFilterChip::Fields f;
            f.selected = stock == m_stock;
            f.onTap = [this, stock] {
                // The selection is cleared because both layouts use the same ids: a selected
                // "date" would otherwise carry over to the other layout's date box.
                m_stock = stock;
                m_selectedId.reset();
                render();
            };
            auto* chip = new RFilterChip(designerStockChip(stock), f);
            chip->setObjectName(QStringLiteral("cheque-designer-stock-") + chequeStockName(stock));
            m_chips->addWidget(chip);
        }
        m_chips->addStretch(1);
    }

    QString selectedLine()
    {
        // The numbers come straight from the box, so the line follows each change on the canvas.
        // With nothing selected, the loop finds no match and the hint is shown.
        for (const auto& box : shownBoxes()) {
            if (m_selectedId && box->id == *m_selectedId) {
                return box->label + QStringLiteral(": ") + _mmText(box->x) +
                       QStringLiteral(" mm across, ") + _mmText(box->y) +
                       QStringLiteral(" mm down, ") + _mmText(box->w) + QStringLiteral(" × ") +
                       _mmText(box->h) + QStringLiteral(" mm");
            }
        }
        return QStringLiteral("Click a field to see where it sits.");
    }

    // The whole dialog drawn again from the state.
    void render()
    {
        // Chips are rebuilt only when the stock differs from the one last drawn, so moving boxes
        // does not recreate them. m_renderedStock starts empty, so the first call always builds
        // them.
        if (m_renderedStock != m_stock) {
            renderChips();
            m_renderedStock = m_stock;
        }
        m_note->setText(
            isSingle()
                ? QStringLiteral("The single cheque, ") + _mmText(m_setup.width) +
                      QStringLiteral(" × ") + _mmText(m_setup.height) +
                      QStringLiteral(" mm. Drag a field to move it; drag the dot at its corner "
                                     "to size it.")
                : QStringLiteral("The cheque part of the sheet (215.9 × 88.9 mm). Drag a field "
                                 "to move it; drag the dot at its corner to size it."));
        m_canvas->setConfig(canvasConfig());
        m_selected->setText(selectedLine());
        // The snap box's handler calls render(), so setting it with live signals could enter this
        // function again. The blockers last until the function returns.
        const QSignalBlocker snapQuiet(m_snap);
        m_snap->setChecked(m_snapOn);
        const QSignalBlocker gridQuiet(m_grid);
        // findData gives -1 for a grid size not in the list, and max turns that into the first
        // item, 1 mm.
        m_grid->setCurrentIndex(std::max(0, m_grid->findData(m_gridMm)));
        // Cancel is left enabled, so the dialog can close while a task is running; sample() and
        // save() allow for that.
        m_reset->setEnabled(!m_busy);
        m_sampleButton->setEnabled(!m_busy);
        m_save->setEnabled(!m_busy);
    }

    void reset()
    {
        // Both layouts are reset, whichever is shown. The lists and their marks change together:
        // with m_voucherSet false, working() leaves the voucher layout empty, so the standard one
        // applies again. m_fields changes too, since working() starts from it. Nothing is stored
        // until Save.
        m_voucher = voucherBoxes(ChequeSetup::defaultVoucher());
        m_voucherSet = false;
        m_fields = ChequeSetup::defaultFields();
        m_single = singleBoxes(m_setup, m_fields);
        m_singleSet = false;
        m_selectedId.reset();
        render();
    }

    // The setup the dialog would store now; the opened one is never changed.
    ChequeSetup working() const
    {
        // Starts from the fields as opened or reset, so a field without a box keeps its value.
        // Once the single layout is marked, all its boxes are written with their sizes, even if
        // only one was moved.
        ChequeFields fields = m_fields;
        if (m_singleSet) {
            for (const auto& box : m_single) {
                const ChequeBox b = chequeBoxOf(*box);
                fields.insert(box->id, ChequeFieldPos{b.x, b.y, b.w, b.h});
            }
        }
        ChequeSetup out;
        out.preprinted = m_setup.preprinted;
        out.companyName = m_setup.companyName;
        out.width = m_setup.width;
        out.height = m_setup.height;
        out.fontSize = m_setup.fontSize;
        // An unreadable entry falls back to the shift the dialog was opened with.
        out.nudgeX = nudgeFrom(m_nx, m_setup.nudgeX);
        out.nudgeY = nudgeFrom(m_ny, m_setup.nudgeY);
        out.fields = fields;
        // An unmarked layout is left out, not written as a copy of the standard boxes; the
        // constructor fills such a gap with defaultVoucher() on the next opening.
        if (m_voucherSet) {
            ChequeBoxes voucher;
            for (const auto& box : m_voucher) {
                voucher.insert(box->id, chequeBoxOf(*box));
            }
            out.voucher = voucher;
        }
        return out;
    }

    void setBusy(bool on)
    {
        m_busy = on;
        render();
    }

    QCoro::Task<void> sample()
    {
        // Checked here as well as through the disabled buttons, so two tasks cannot overlap
        // however this one is started.
        if (m_busy) {
            co_return;
        }
        // The widget may be deleted during a wait, so what is needed afterwards is copied into
        // locals and `self` tells whether members may still be used.
        QPointer<ChequeLayoutDesigner> self(this);
        const ChequeStock stock = m_stock;
        const std::optional<ChequeSetup> setup = working();
        const ChequePdfOpener open = m_openPdf;
        const bool outlines = true;
        setBusy(true);
        // The working setup is passed in, so the sample shows changes that have not been saved and
        // stores nothing.
        const ChequePdfResult built = co_await buildChequeAlignmentPdf(stock, outlines, setup);
        if (!self) {
            co_return;
        }
        if (!built.ok()) {
            // The buttons are released before the message appears, so the user can try again at
            // once.
            setBusy(false);
            const QString why = built.error.isEmpty()
                                    ? QStringLiteral("The sample could not be printed.")
                                    : built.error;
            showSnackBar(this, why);
            co_return;
        }
        if (open) {
            const QByteArray bytes = built.bytes;
            co_await open(bytes);
        }
        // Checked a second time, because the dialog may also have closed while the opener was
        // running.
        if (self) {
            setBusy(false);
        }
    }

    QCoro::Task<void> save()
    {
        if (m_busy) {
            co_return;
        }
        QPointer<ChequeLayoutDesigner> self(this);
        // Taken before the first wait, since working() reads the entries and boxes of this widget.
        const ChequeSetup setup = working();
        const ChequeStock stock = m_stock;
        setBusy(true);
        co_await setup.save();
        co_await saveChequeStock(stock);
        if (!self) {
            co_return;
        }
        // Reached only after both values are stored, so an answer of true means the caller can
        // load them. The buttons stay disabled while the dialog closes.
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop(QVariant(true));
        }
    }

    const ChequeSetup m_setup;
    const ChequePdfOpener m_openPdf;

    ChequeStock m_stock;
    // The stock the chips were last drawn for; empty until the first render().
    std::optional<ChequeStock> m_renderedStock;
    // The single cheque's fields as opened or reset. Moves on the canvas go to m_single and are
    // merged in by working().
    ChequeFields m_fields;
    BoxList m_voucher;
    BoxList m_single;
    // Tell whether each layout is the user's own and should be stored: set by a stored layout or a
    // canvas change, cleared by reset().
    bool m_voucherSet = false;
    bool m_singleSet = false;
    bool m_snapOn = true;
    double m_gridMm = 1;
    std::optional<QString> m_selectedId;
    bool m_busy = false;

    QHBoxLayout* m_chips = nullptr;
    QLabel* m_note = nullptr;
    LayoutCanvas* m_canvas = nullptr;
    QLabel* m_selected = nullptr;
    QCheckBox* m_snap = nullptr;
    QComboBox* m_grid = nullptr;
    QLineEdit* m_nx = nullptr;
    QLineEdit* m_ny = nullptr;
    KitButton* m_reset = nullptr;
    KitButton* m_sampleButton = nullptr;
    KitButton* m_save = nullptr;
    QList<QWidget*> m_actions;
};

} // namespace

QCoro::Task<bool> openChequeLayoutDesigner(QWidget* context, ChequePdfOpener openPdf)
{
    // Made before the first wait, because the plain pointer would not show that the widget had
    // been deleted in the meantime.
    QPointer<QWidget> screen(context);
    const ChequeSetup setup = co_await ChequeSetup::load();
    const ChequeStock stock = co_await loadChequeStock();
    if (!screen || !screen->isVisible()) {
        co_return false;
    }
    auto* designer = new ChequeLayoutDesigner(setup, stock, std::move(openPdf));
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Cheque Layout Designer"));
    f.content = designer;
    f.actions = designer->actions();
    f.backgroundColor = QColor(Qt::white);
    f.scrollable = true;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("cheque-designer-dialog"));
    const ModalOptions options;
    const QVariant answer = co_await showOverlayDialog(screen, dialog, options);
    // Save answers true and Cancel false. A dialog closed in another way may give an empty answer,
    // which counts as not saved, as does any value that is not a bool.
    const bool saved = answer.typeId() == QMetaType::Bool && answer.toBool();
    co_return saved;
}

void installChequeLayoutDesigner()
{
    // Must run before the setup dialog builds its sections, since its designer button gets an
    // action only if an opener is found then.
    setChequeLayoutDesignerOpener([](QPointer<QWidget> context, ChequePdfOpener openPdf) {
        return openChequeLayoutDesigner(context.data(), std::move(openPdf));
    });
}
