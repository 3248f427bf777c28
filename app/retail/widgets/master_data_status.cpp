/*
 * Turns the download state of the master tables into words and colours, and shows them in a
 * top-level chip and a notice band; a third widget tells that a search found nothing. chipLook and
 * noticeLook only compute, while the chip and the notice listen to the source's changed signal and
 * run rebuild, which asks for the status, applies the look, or hides the widget when there is
 * nothing to report. Text goes into a FittedLabel, which keeps the whole string and cuts it again
 * whenever its width changes.
 */
#include "retail/widgets/master_data_status.h"

#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_widgets.h"
#include "services/master_data_completeness.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

namespace master_data_status {

namespace {

const QColor kAmber(0xFF, 0xD0, 0x8A);
const QColor kDarkAmber(0xB4, 0x53, 0x09);
const QColor kPaleAmber(0xFD, 0xF3, 0xE4);
// The no-match bar's text: the back office's body text.
const QColor kBodyText(0x3A, 0x42, 0x58);

// Takes the colour by value, so the shared constants keep their full opacity.
QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}

// QColor::name() drops the alpha, so translucent colours are written out in full for style sheets,
// with alpha on the 0–255 scale: opaque white becomes "rgba(255,255,255,255)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace

// Raises the first character and leaves the rest as it is, so "item SKUs" becomes "Item SKUs" and
// keeps its capitals.
QString cap(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    return text.left(1).toUpper() + text.mid(1);
}

QString masterTableNoun(MasterTable table)
{
    switch (table) {
    case MasterTable::contacts:
        return QStringLiteral("customers & vendors");
    case MasterTable::products:
        return QStringLiteral("items");
    case MasterTable::variations:
        return QStringLiteral("item SKUs");
    }
    // Reached only by a value outside the enumerators; the noun is then empty.
    return {};
}

// A running download outranks earlier failures: with failures at 2 and a download in progress the
// text says "Downloading" in the normal colour. Amber and the last error appear only while no
// download runs and at least one has failed. With neither, the text says "not fully downloaded"
// and gives the progress.
ChipLook chipLook(const MasterTableStatus& s)
{
    ChipLook look;
    const QString noun = masterTableNoun(s.table);
    look.downloading = s.downloading;
    look.retrying = !s.downloading && s.failures > 0;
    if (look.downloading) {
        look.text = QStringLiteral("Downloading ") + noun + QLatin1Char(' ') + s.progress();
    } else if (look.retrying) {
        look.text = cap(noun) + QStringLiteral(" incomplete on this computer — retrying");
    } else {
        look.text = cap(noun) + QStringLiteral(" not fully downloaded — ") + s.progress();
    }
    look.colour = look.retrying ? kAmber : RetailTheme::navText();
    if (look.retrying) {
        // The stored error replaces only the first sentence; the advice after it is the same for
        // every failure.
        look.tooltip =
            s.lastError.value_or(QStringLiteral("The server could not be reached")) +
            QStringLiteral(". It keeps trying on its own; Refresh on the list tries now.");
    } else {
        look.tooltip = QStringLiteral(
            "This computer keeps its own copy of your lists and is still fetching part of it. "
            "Everything keeps working; the lists fill in as it arrives.");
    }
    return look;
}

// The retry wording needs both no running download and at least one failure. With failures at 0
// the first wording is used whether or not a download is running.
NoticeLook noticeLook(const MasterTableStatus& s)
{
    NoticeLook look;
    const QString noun = masterTableNoun(s.table);
    look.downloading = s.downloading;
    if (s.downloading || s.failures < 1) {
        look.text = QStringLiteral("Still downloading ") + noun + QStringLiteral(" — ") +
                    s.progress() + QStringLiteral(". The list fills in as they arrive.");
    } else {
        look.text = QStringLiteral("Not every one of your ") + noun +
                    QStringLiteral(" is on this computer yet (") + s.progress() +
                    QStringLiteral(") — retrying. Anyone missing is still on the server.");
    }
    return look;
}

// Wraps the text itself so that the last permitted line can end in an ellipsis, which a
// word-wrapped QLabel does not do. With maxLines 2, the first line is kept as wrapped, and at the
// second everything from its start to the end of the text is cut to the width. Text that needs
// fewer lines comes back whole. A width or line count below 1 returns the input unchanged.
QString elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || maxLines < 1) {
        return text;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width must be set before the line's length is read, and it also decides where the
        // next createLine begins.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest, cut to the width.
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space at which the line was wrapped.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace master_data_status

// A label that shows its whole text cut to its own width and line count.
class FittedLabel final : public QLabel {
public:
    FittedLabel(int maxLines, QWidget* parent) : QLabel(parent), m_maxLines(maxLines)
    {
        setWordWrap(maxLines > 1);
        // Ignoring the horizontal size hint lets a layout make the label narrower than its text;
        // otherwise a long text would claim its full width and never be cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setWhole(const QString& text)
    {
        m_whole = text;
        refit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Cuts from m_whole and not from the text on show, so words lost in a narrow row return when
    // it widens. Without any width there is nothing to fit to, and the whole text is set.
    void refit()
    {
        const int width = contentsRect().width();
        if (width <= 0) {
            setText(m_whole);
        } else if (m_maxLines == 1) {
            setText(fontMetrics().elidedText(m_whole, Qt::ElideRight, width));
        } else {
            setText(master_data_status::elidedLines(m_whole, font(), width, m_maxLines));
        }
    }

    int m_maxLines;
    QString m_whole;
};

namespace {

// A null source stands for the shared instance. The pointer is borrowed, and neither widget
// deletes it.
MasterDataCompleteness* sourceOr(MasterDataCompleteness* source)
{
    return source ? source : &MasterDataCompleteness::instance();
}

QPixmap signPixmap(const QString& name, const QColor& colour, int side)
{
    return asset_icons::icon(name, colour, side).pixmap(side, side);
}

} // namespace

// ---------------------------------------------------------------- the chip

MasterDataStatusChip::MasterDataStatusChip(int leftInset, MasterDataCompleteness* source,
                                           QWidget* parent)
    : QWidget(parent), m_source(sourceOr(source))
{
    setObjectName(QStringLiteral("masterDataChip"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(leftInset, 0, 8, 0);
    outer->setSpacing(0);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("masterDataChipFrame"));
    m_frame->setFixedHeight(30);
    m_frame->setMaximumWidth(360);
    // Selecting by object name keeps the border off the labels inside, which are QFrames too.
    m_frame->setStyleSheet(
        QStringLiteral("#masterDataChipFrame { border: 1px solid %1; border-radius: 8px; "
                       "background: transparent; }")
            .arg(master_data_status::rgba(master_data_status::withAlpha(Qt::white, 0.16))));
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    // The callback reads m_colour each time it is called, so rebuild can change the colour without
    // making a new spinner.
    m_spinner = new Spinner(
        12, 2.0, [this] { return m_colour; }, m_frame);
    m_spinner->setObjectName(QStringLiteral("masterDataChipSpinner"));
    m_sign = new QLabel(m_frame);
    m_sign->setObjectName(QStringLiteral("masterDataChipWarning"));
    m_label = new FittedLabel(1, m_frame);
    m_label->setObjectName(QStringLiteral("masterDataChipText"));
    QFont chipFont = m_label->font();
    chipFont.setPixelSize(12);
    m_label->setFont(chipFont);
    // The label ignores its size hint, so this floor is what stops it shrinking to nothing.
    m_label->setMinimumWidth(40);
    row->addWidget(m_spinner);
    row->addWidget(m_sign);
    row->addWidget(m_label, 1);
    outer->addWidget(m_frame, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_source) {
        connect(m_source, &MasterDataCompleteness::changed, this, &MasterDataStatusChip::rebuild);
    }
    rebuild();
}

// Reads the frame's maximum width, which rebuild sets from the text. With a left inset of 12 and a
// frame of 200 the hint is 12 + 200 + 8 = 220.
QSize MasterDataStatusChip::sizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    return {m.left() + m_frame->maximumWidth() + m.right(), 30};
}

// Leaves the frame at least 60, so a crowded row can squeeze the chip and the label cuts its text.
QSize MasterDataStatusChip::minimumSizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    return {m.left() + 60 + m.right(), 30};
}

// isHidden tells the spinner's own flag, whereas isVisible would also be false under a hidden
// parent. The text is asked first because rebuild leaves that flag untouched when it hides the
// whole chip.
bool MasterDataStatusChip::spinning() const
{
    return hasText() && !m_spinner->isHidden();
}

// Shows the source's headline, or clears the text and hides when there is none. The old text is
// kept aside so that textChanged goes out once, at the end, and only if the words differ.
void MasterDataStatusChip::rebuild()
{
    const QString before = m_text;
    const std::optional<MasterTableStatus> headline =
        m_source ? m_source->headline() : std::nullopt;
    if (!headline) {
        m_text.clear();
        setToolTip(QString());
        hide();
    } else {
        const master_data_status::ChipLook look = master_data_status::chipLook(*headline);
        m_text = look.text;
        // A download notifies on every page: the style is set only when the colour changes.
        if (look.colour != m_colour || m_label->styleSheet().isEmpty()) {
            // The empty-style test covers the first pass, when m_colour may already equal the
            // wanted colour and the label would otherwise stay unstyled.
            m_label->setStyleSheet(
                QStringLiteral("color: %1; background: transparent;").arg(look.colour.name()));
        }
        m_colour = look.colour;
        setToolTip(look.tooltip);
        // The spinner and the warning sign share one place in the row, and exactly one of them is
        // shown.
        m_spinner->setVisible(look.downloading);
        m_sign->setVisible(!look.downloading);
        if (!look.downloading) {
            m_sign->setPixmap(signPixmap(QStringLiteral("warning"), m_colour, 14));
        }
        // As wide as the text wants, never wider than 360; narrower rows cut the text.
        const int wanted = m_label->fontMetrics().horizontalAdvance(m_text) + 14 + 6 + 20 + 2;
        m_frame->setMaximumWidth(std::min(wanted, 360));
        // sizeHint depends on the maximum just set, so the parent layout has to be told to ask
        // again.
        updateGeometry();
        m_label->setWhole(m_text);
        show();
        m_spinner->update();
    }
    if (before != m_text) {
        emit textChanged();
    }
}

// ---------------------------------------------------------------- the notice

MasterDataNotice::MasterDataNotice(QList<MasterTable> tables, bool compact,
                                   MasterDataCompleteness* source, QWidget* parent)
    : QWidget(parent), m_tables(std::move(tables)), m_compact(compact), m_source(sourceOr(source))
{
    setObjectName(QStringLiteral("masterDataNotice"));
    auto* outer = new QVBoxLayout(this);
    // Compact mode drops the gap below and the rounded corners, and allows two smaller lines of
    // text instead of four.
    outer->setContentsMargins(0, 0, 0, compact ? 0 : 8);
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("masterDataNoticeBand"));
    band->setStyleSheet(
        QStringLiteral("#masterDataNoticeBand { background: %1; border: 1px solid %2; "
                       "border-radius: %3px; }")
            .arg(master_data_status::kPaleAmber.name(),
                 master_data_status::rgba(
                     master_data_status::withAlpha(master_data_status::kDarkAmber, 0.35)))
            .arg(compact ? 0 : 6));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(10, compact ? 4 : 8, 10, compact ? 4 : 8);
    row->setSpacing(8);
    m_sign = new QLabel(band);
    m_sign->setObjectName(QStringLiteral("masterDataNoticeSign"));
    m_sign->setAlignment(Qt::AlignTop);
    m_label = new FittedLabel(compact ? 2 : 4, band);
    m_label->setObjectName(QStringLiteral("masterDataNoticeText"));
    QFont noticeFont = m_label->font();
    noticeFont.setPixelSize(compact ? 11 : 12);
    noticeFont.setWeight(QFont::DemiBold);
    m_label->setFont(noticeFont);
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(master_data_status::kDarkAmber.name()));
    // Top alignment keeps the sign beside the first line when the text wraps.
    row->addWidget(m_sign, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    outer->addWidget(band);
    if (m_source) {
        connect(m_source, &MasterDataCompleteness::changed, this, &MasterDataNotice::rebuild);
    }
    rebuild();
}

// Shows one table at a time: the first in m_tables that is known to be incomplete. The order given
// to the constructor is therefore the priority, and a later table appears once those before it are
// whole.
void MasterDataNotice::rebuild()
{
    std::optional<MasterTableStatus> shown;
    if (m_source) {
        for (MasterTable table : m_tables) {
            const MasterTableStatus s = m_source->status(table);
            // Not yet judged, or whole: passed over.
            if (s.complete == false) {
                shown = s;
                break;
            }
        }
    }
    if (!shown) {
        m_text.clear();
        hide();
        return;
    }
    const master_data_status::NoticeLook look = master_data_status::noticeLook(*shown);
    m_text = look.text;
    m_downloadSign = look.downloading;
    m_sign->setPixmap(
        signPixmap(look.downloading ? QStringLiteral("download") : QStringLiteral("warning"),
                   master_data_status::kDarkAmber, m_compact ? 14 : 16));
    m_label->setWhole(m_text);
    show();
}

// ---------------------------------------------------------------- the no-match bar

NoItemMatchBar::NoItemMatchBar(const QString& query, std::function<void()> onNew, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("noItemMatchBar"));
    // Holds the full sentence, while the label may show it shortened when the query is long.
    m_text = QStringLiteral("Nothing in the catalogue matches \"") + query + QStringLiteral("\".");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 0);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("noItemMatchBox"));
    box->setStyleSheet(
        QStringLiteral("#noItemMatchBox { background: white; border: 1px solid #DFE3EF; "
                       "border-radius: 8px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    auto* sign = new QLabel(box);
    sign->setObjectName(QStringLiteral("noItemMatchSign"));
    sign->setPixmap(signPixmap(QStringLiteral("search_off"), master_data_status::kBodyText, 18));
    m_label = new FittedLabel(1, box);
    m_label->setObjectName(QStringLiteral("noItemMatchText"));
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(master_data_status::kBodyText.name()));
    m_button = new RButton(QStringLiteral("New product"), std::move(onNew), QStringLiteral("plus"),
                           RButton::Style{true, false, false}, box);
    m_button->setObjectName(QStringLiteral("noItemMatchNew"));
    row->addWidget(sign);
    row->addWidget(m_label, 1);
    row->addWidget(m_button);
    outer->addWidget(box);
    // The layout has not sized the label yet, so this first cut is provisional; the label's
    // resizeEvent repeats it from the whole text.
    m_label->setWhole(m_text);
}
