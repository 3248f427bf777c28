/*
 * Lets the user describe a label size by hand and turns the typed text into a LabelStock.
 * CustomStockEntries holds the measures as text, so half-typed or unreadable input is kept until
 * toStock reads it and fills in defaults. The editor widget writes each edit into an entries
 * object it shares with editCustomStock, and lays out its chips and boxes anew when the user
 * changes between sheet and roll. Once the dialog has answered, editCustomStock reads the shared
 * object, not the widget, which is gone by then.
 */
#include "retail/inventory/custom_label_stock.h"

#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// "38.1", "210.0", "0.0": the shortest text, with at least one decimal.
QString lengthText(double v)
{
    // The shortest digits that read back as the same double, so 38.1 does not turn into a long
    // tail; 210 comes out as "210" and gets its ".0" below.
    QString text = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

double lengthOf(const QString& text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// A whole number only ("3.0" is not one); far outside the int range it is held to the bound
// the stock applies anyway.
int countOf(const QString& text)
{
    // Empty text, "3.0" and digits beyond 64 bits all fail to parse and count as 1, whereas
    // "3000000000" parses and is clamped to 1073741823 before the cast to int.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok) {
        return 1;
    }
    return int(std::clamp<qlonglong>(v, std::numeric_limits<int>::min() / 2,
                                     std::numeric_limits<int>::max() / 2));
}

bool wholeAbove(const QString& text, int limit)
{
    // Unreadable text is not above any limit, so the caller leaves it as typed.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok && v > limit;
}

} // namespace

CustomStockEntries CustomStockEntries::of(const LabelStock& s)
{
    CustomStockEntries e;
    e.media = s.media;
    e.lw = lengthText(s.lw);
    e.lh = lengthText(s.lh);
    e.cols = QString::number(s.cols);
    e.rows = QString::number(s.rows);
    e.pw = lengthText(s.pw);
    e.ph = lengthText(s.ph);
    e.ml = lengthText(s.ml);
    e.mt = lengthText(s.mt);
    e.gx = lengthText(s.gx);
    e.gy = lengthText(s.gy);
    return e;
}

void CustomStockEntries::switchTo(LabelMedia to)
{
    media = to;
    // Going to a sheet changes the medium only. The values a roll has overwritten are not brought
    // back: rows "8" becomes "1" on the way to a roll and is still "1" after returning to a sheet.
    if (to != LabelMedia::roll) {
        return;
    }
    // Too many columns fall back to one label across, not to the limit: with a limit of 6, "8"
    // becomes "1" while "6" stays. The page size and the gap across are left untouched, as the
    // roll's grid keeps the gap box.
    if (wholeAbove(cols, LabelStock::kMaxRollAcross)) {
        cols = QStringLiteral("1");
    }
    rows = QStringLiteral("1");
    ml = QStringLiteral("0");
    mt = QStringLiteral("0");
    gy = QStringLiteral("0");
}

LabelStock CustomStockEntries::toStock() const
{
    // The second argument of each reader is the default for an unreadable entry: a 50 x 25 label
    // on a 210 x 297 page without margins or gaps, one column and one row. A readable number is
    // passed on even when it is out of range, so "0" as a width arrives as 0 and not as 50.
    LabelStock made = LabelStock::custom(
        media, lengthOf(lw, 50), lengthOf(lh, 25), countOf(cols), countOf(rows), lengthOf(pw, 210),
        lengthOf(ph, 297), lengthOf(ml, 0), lengthOf(mt, 0), lengthOf(gx, 0), lengthOf(gy, 0));
    return made;
}

QString* CustomStockEntries::entry(const QString& key)
{
    // These pointers run parallel to the keys below, so both lists must change together and in the
    // same order. They point into this object, which is why the array is built per call while the
    // keys are static; a returned pointer is valid only as long as the entries live.
    QString* const all[] = {&lw, &lh, &cols, &rows, &pw, &ph, &ml, &mt, &gx, &gy};
    static const QStringList keys{
        QStringLiteral("lw"), QStringLiteral("lh"), QStringLiteral("cols"), QStringLiteral("rows"),
        QStringLiteral("pw"), QStringLiteral("ph"), QStringLiteral("ml"),   QStringLiteral("mt"),
        QStringLiteral("gx"), QStringLiteral("gy")};
    const qsizetype at = keys.indexOf(key);
    return at < 0 ? nullptr : all[at];
}

namespace {

constexpr int kContentWidth = 520;
constexpr int kBoxWidth = 118;
// 4 x 118 plus 3 gaps of 10 makes 502; a fifth box would need 630.
constexpr int kPerRow = 4; // 4 boxes of 118 and their gaps fit in the 520 of the content

struct Box {
    QString key;
    QString sheetLabel;
    QString rollLabel; // empty: not shown for a roll
    // True puts "mm" behind the box; the two counts set it to false.
    bool length = true;
};

const QList<Box>& boxes()
{
    // The list order is the order on screen. Each key must be known to CustomStockEntries::entry,
    // because the editor dereferences its result without a null check.
    static const QList<Box> all{
        {QStringLiteral("lw"), QStringLiteral("Label width"), QStringLiteral("Label width")},
        {QStringLiteral("lh"), QStringLiteral("Label height"), QStringLiteral("Label height")},
        {QStringLiteral("cols"), QStringLiteral("Columns"), QStringLiteral("Labels across"), false},
        {QStringLiteral("rows"), QStringLiteral("Rows"), QString(), false},
        {QStringLiteral("pw"), QStringLiteral("Page width"), QString()},
        {QStringLiteral("ph"), QStringLiteral("Page height"), QString()},
        {QStringLiteral("ml"), QStringLiteral("Left margin"), QString()},
        {QStringLiteral("mt"), QStringLiteral("Top margin"), QString()},
        {QStringLiteral("gx"), QStringLiteral("Gap across"), QStringLiteral("Gap across")},
        {QStringLiteral("gy"), QStringLiteral("Gap down"), QString()},
    };
    return all;
}

const QString kRollHelp = QStringLiteral(
    "A roll prints one row of labels per page — 1, 2, 3 or 4 across — which is what makes a "
    "thermal printer feed and cut correctly. Measure the gap between two labels side by side.");
const QString kSheetHelp = QStringLiteral(
    "Measure one label and the gaps between them. Margins are from the paper edge to the first "
    "label.");

TextStyle bodyStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 13, 400), textRoles(t).onSurfaceMuted, 0, 0};
}

// The editor's content; the entries live here until "Use this size".
class CustomStockEditor final : public QWidget {
public:
    // The shared entries are overwritten with the current stock first, since the line edits take
    // their starting text from them. The boxes are created once here; render only shows, hides and
    // places them.
    CustomStockEditor(const LabelStock& current, std::shared_ptr<CustomStockEntries> entries)
        : m_entries(std::move(entries))
    {
        *m_entries = CustomStockEntries::of(current);
        setObjectName(QStringLiteral("custom-stock-editor"));
        setFixedWidth(kContentWidth);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        m_chips = new QHBoxLayout;
        m_chips->setSpacing(8);
        col->addLayout(m_chips);
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(10);
        m_grid->setVerticalSpacing(10);
        col->addLayout(m_grid);
        for (const Box& b : boxes()) {
            auto* edit = new QLineEdit(*m_entries->entry(b.key));
            edit->setObjectName(QStringLiteral("custom-stock-") + b.key);
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // textEdited reports the user's edits but not setText, so refreshing the boxes in
            // switchTo does not write back into the entries. The key is captured by value because
            // the handler outlives the loop.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, key = b.key](const QString& text) { *m_entries->entry(key) = text; });
            QWidget* control = edit;
            if (b.length) {
                control = new QWidget;
                auto* row = new QHBoxLayout(control);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(4);
                row->addWidget(edit, 1);
                row->addWidget(new ThemedLabel(QStringLiteral("mm"), bodyStyle));
            }
            // The box's name in the theme's text role, so it reads on every dialog surface.
            auto* field = new QWidget;
            auto* stack = new QVBoxLayout(field);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(6);
            auto* name = new ThemedLabel(b.sheetLabel, [](const AppTheme& t) {
                return TextStyle{kitFont(QString(), 12, 600), textRoles(t).onSurface, 0, 0};
            });
            name->setObjectName(QStringLiteral("custom-stock-label-") + b.key);
            stack->addWidget(name);
            stack->addWidget(control);
            field->setFixedWidth(kBoxWidth);
            m_fields.append({b, field, name, edit});
        }
        m_help = new ThemedLabel(QString(), bodyStyle);
        m_help->setObjectName(QStringLiteral("custom-stock-help"));
        m_help->setWordWrap(true);
        col->addWidget(m_help);
        // Must come last: render fills the chips, the grid and the help label, which all have to
        // exist.
        render();
    }

private:
    struct Shown {
        Box box;
        QWidget* field;
        ThemedLabel* name;
        QLineEdit* edit;
    };

    void switchTo(LabelMedia media)
    {
        // The entries change first, as a roll rewrites rows, margins and the gap down; the boxes
        // then copy the new texts, and render picks labels and places by the new medium.
        m_entries->switchTo(media);
        for (const Shown& s : m_fields) {
            s.edit->setText(*m_entries->entry(s.box.key));
        }
        render();
    }

    void render()
    {
        // The tapped chip is still in its own event handler: the old ones go later.
        while (QLayoutItem* item = m_chips->takeAt(0)) {
            // The trailing stretch is a layout item without a widget, hence the test. Old chips
            // are hidden at once because their deletion waits for the event loop and they would
            // otherwise show beside the new ones.
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const bool roll = m_entries->media == LabelMedia::roll;
        for (const LabelMedia media : {LabelMedia::sheet, LabelMedia::roll}) {
            RFilterChip::Fields f;
            f.selected = media == m_entries->media;
            f.onTap = [this, media] { switchTo(media); };
            auto* chip = new RFilterChip(
                media == LabelMedia::roll ? QStringLiteral("Roll") : QStringLiteral("Sheet"), f);
            chip->setObjectName(QStringLiteral("custom-stock-") + nameOf(media));
            m_chips->addWidget(chip);
        }
        m_chips->addStretch(1);

        // Deleting a layout item leaves its widget alive, so the boxes keep their text while the
        // grid is emptied for new positions.
        while (m_grid->count() > 0) {
            delete m_grid->takeAt(0);
        }
        int at = 0;
        for (const Shown& s : m_fields) {
            // Only shown boxes advance the position, so no holes appear. A roll puts width,
            // height, labels across and gap across in columns 0 to 3 of row 0; on a sheet the gap
            // across has index 8 and lands in row 2, column 0.
            const bool shown = !roll || !s.box.rollLabel.isEmpty();
            s.field->setVisible(shown);
            if (!shown) {
                continue; // hidden, not cleared
            }
            s.name->setStyledText(roll ? s.box.rollLabel : s.box.sheetLabel);
            m_grid->addWidget(s.field, at / kPerRow, at % kPerRow, Qt::AlignTop);
            ++at;
        }
        m_help->setStyledText(roll ? kRollHelp : kSheetHelp);
    }

    std::shared_ptr<CustomStockEntries> m_entries;
    QHBoxLayout* m_chips = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<Shown> m_fields;
    ThemedLabel* m_help = nullptr;
};

} // namespace

QCoro::Task<std::optional<LabelStock>> editCustomStock(QWidget* context, LabelStock current)
{
    // The wait for the dialog can outlast the screen, so the pointer is tested again after it.
    QPointer<QWidget> screen(context);
    if (!screen) {
        co_return std::nullopt;
    }
    // The entries outlive the dialog's content, which closes with it.
    const auto entries = std::make_shared<CustomStockEntries>();
    auto* editor = new CustomStockEditor(current, entries);
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Custom label size"));
    f.content = editor;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant(false)),
                 rPopButton(QStringLiteral("Use this size"), KitButton::Variant::Filled,
                            KitButton::Tone::Primary, QVariant(true))};
    f.actions[0]->setObjectName(QStringLiteral("custom-stock-cancel"));
    f.actions[1]->setObjectName(QStringLiteral("custom-stock-use"));
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("custom-stock-dialog"));
    const ModalOptions options;
    const QVariant answer = co_await showOverlayDialog(screen, dialog, options);
    // Only a bool true, the value of "Use this size", accepts; any other answer, such as an empty
    // one, counts as cancelled.
    const bool use = answer.typeId() == QMetaType::Bool && answer.toBool();
    if (!use || !screen) {
        co_return std::nullopt;
    }
    const LabelStock made = entries->toStock();
    co_return made;
}
