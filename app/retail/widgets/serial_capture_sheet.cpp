/*
 * Collects serials for a received line until their count matches a target rounded from the line's
 * quantity. A typed or scanned serial goes through add() into the coroutine check(), and joins
 * m_serials once the backend has answered; pasteMany() appends directly without asking. Serials
 * still waiting for an answer sit in m_checking, and listed() looks at both collections so that
 * duplicates are refused during a check too. Changes to either collection must be followed by
 * refresh(), which rebuilds the rows, labels and buttons from them. captureSerials() wraps the
 * sheet in a modal and turns its two signals into the route's result.
 */
#include "retail/widgets/serial_capture_sheet.h"

#include "diagnostics/safe_run.h"
#include "platform/pasteboard.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kDanger(0xC2, 0x2F, 0x2F);
const QColor kSuccess(0x0B, 0x8A, 0x5C);
const QColor kGrey(0x6B, 0x72, 0x80);
const QColor kInfoBlue(0x25, 0x63, 0xEB);

// Adds an "s" unless n is exactly 1: "1 serial", "2 serials". It suits only words with a regular
// plural.
QString plural(int n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

void paint(QLabel* label, const QColor& colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

} // namespace

// Rounds so that 2.4 gives 2 and 2.5 gives 3. A quantity of 0.4 gives a target of 0, for which an
// empty list already counts as complete.
int SerialCaptureSheet::targetFor(double quantity)
{
    // Converting NaN or infinity to int is undefined behaviour in C++, so those become 0 before
    // the cast.
    if (!std::isfinite(quantity)) {
        return 0;
    }
    return int(std::round(quantity)); // std::round takes halves away from zero
}

// The serials passed in are listed as they are, without a check or a search for duplicates.
// Widgets that refresh() shows or hides get this sheet as parent here, because setVisible(true) on
// a parentless widget would open it as a window of its own. The closing refresh() sets the first
// visible state, including hiding the empty banner.
SerialCaptureSheet::SerialCaptureSheet(QString productName, double quantity, QStringList serials,
                                       QWidget* parent)
    : QWidget(parent), m_target(targetFor(quantity)), m_serials(std::move(serials))
{
    (void)productName; // shown by the scaffold around the sheet
    setObjectName(QStringLiteral("serialCaptureSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    // The entry field with the scanner icon before it and the paste button after it.
    auto* entryRow = new QHBoxLayout;
    auto* scanIcon = new QLabel(this);
    scanIcon->setPixmap(asset_icons::icon(QStringLiteral("qr_scan"), kGrey, 20).pixmap(20, 20));
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("serialEntry"));
    m_entry->setPlaceholderText(QStringLiteral("Scan or type a serial / IMEI, then press Enter"));
    connect(m_entry, &QLineEdit::returnPressed, this, &SerialCaptureSheet::add);
    m_paste = new QToolButton(this);
    m_paste->setObjectName(QStringLiteral("serialPaste"));
    m_paste->setText(QStringLiteral("Paste"));
    m_paste->setToolTip(QStringLiteral("Paste a list from the clipboard"));
    connect(m_paste, &QToolButton::clicked, this, &SerialCaptureSheet::pasteMany);
    m_spinner = new QLabel(QStringLiteral("\u25CC"), this);
    m_spinner->setToolTip(QStringLiteral("Checking…"));
    m_spinner->hide();
    entryRow->addWidget(scanIcon);
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(m_paste);
    entryRow->addWidget(m_spinner);
    col->addLayout(entryRow);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("serialError"));
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("color: %1; background: #FDECEC; padding: 6px;")
                                .arg(kDanger.name()));
    col->addWidget(m_banner);

    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // The scroll area takes ownership of m_rows here, which is why it was created without a
    // parent.
    m_scroll->setWidget(m_rows);
    m_scroll->setFixedHeight(300);
    col->addWidget(m_scroll);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("serialEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The same height as the scroll area: refresh() shows one or the other, so the sheet keeps its
    // height when the first serial arrives or the last one goes.
    m_empty->setMinimumHeight(300);
    col->addWidget(m_empty);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("serialHint"));
    paint(m_hint, kGrey);
    col->addWidget(m_hint);

    // The footer.
    auto* footer = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("serialStatus"));
    m_cancel = new RButton(
        QStringLiteral("Cancel"), [this] { emit cancelled(); }, RButton::Options{}, this);
    // m_serials is read when the button is pressed, so the signal carries the list as it stands
    // then.
    m_done = new RButton(
        QStringLiteral("Done"), [this] { emit finished(m_serials); },
        RButton::Options{QStringLiteral("check"), true}, this);
    // Takes the place of "Done" while the count differs from the target. It is given no callback,
    // so a list of the wrong length cannot be handed back through it.
    m_use = new RButton(QStringLiteral("Use ") + QString::number(m_target), nullptr,
                        RButton::Options{QStringLiteral("check"), true}, this);
    footer->addWidget(m_status, 1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_done);
    footer->addWidget(m_use);
    col->addLayout(footer);

    refresh();
    QTimer::singleShot(0, this, [this] { m_entry->setFocus(); });
}

// With a target of 3, two serials read "2 of 3 captured" and five read "5 scanned — that is 2 more
// than the quantity on the line".
QString SerialCaptureSheet::statusText() const
{
    const int count = int(m_serials.size());
    if (count > m_target) {
        return QString::number(count) + QStringLiteral(" scanned — that is ") +
               QString::number(count - m_target) +
               QStringLiteral(" more than the quantity on the line");
    }
    return QString::number(count) + QStringLiteral(" of ") + QString::number(m_target) +
           QStringLiteral(" captured");
}

// With a target of 3 and one serial this gives "2 more to scan". It is empty for an empty list,
// where the placeholder already names the expected number, and once the target is reached. An
// empty result makes refresh() hide the label.
QString SerialCaptureSheet::hintText() const
{
    const int count = int(m_serials.size());
    if (count == 0 || count >= m_target) {
        return {};
    }
    return QString::number(m_target - count) + QStringLiteral(" more to scan");
}

// Walks the layout rather than the children of m_rows: rows that refresh() has dropped stay
// children until their deferred deletion runs, and would otherwise be returned as well. The
// stretch at the end of the layout has no widget and is skipped.
QList<QToolButton*> SerialCaptureSheet::removeButtons() const
{
    QList<QToolButton*> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (QWidget* row = m_rowsLayout->itemAt(i)->widget()) {
            if (auto* b = row->findChild<QToolButton*>(QStringLiteral("serialRemove"))) {
                out.append(b);
            }
        }
    }
    return out;
}

// Compares without regard to case, so "ab12" matches a listed "AB12". The keys in m_checking are
// case-folded on insertion, hence the folded lookup there, while m_serials keeps the spelling as
// entered.
bool SerialCaptureSheet::listed(const QString& serial) const
{
    const QString folded = serial.toCaseFolded();
    if (m_checking.contains(folded)) {
        return true;
    }
    for (const QString& s : m_serials) {
        if (s.compare(serial, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The one place that writes m_error, which keeps the stored text and the banner's visibility in
// step. Empty text clears and hides the banner.
void SerialCaptureSheet::setError(const QString& text)
{
    m_error = text;
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

// Runs on a later pass of the event loop, so that rows just rebuilt by refresh() can be laid out
// before the scroll bar's maximum is read. With this sheet as the timer's context, the call is
// dropped if the sheet is destroyed first.
void SerialCaptureSheet::refocus()
{
    QTimer::singleShot(0, this, [this] {
        m_entry->setFocus();
        if (QScrollBar* bar = m_scroll->verticalScrollBar()) {
            bar->setValue(bar->maximum());
        }
    });
}

// Clears the field before anything is awaited, so the next scan starts in an empty box while
// earlier checks are still running. Blank input is ignored and leaves the banner as it was.
void SerialCaptureSheet::add()
{
    const QString serial = m_entry->text().trimmed();
    if (serial.isEmpty()) {
        return;
    }
    m_entry->clear();
    // A serial whose check is still running counts as listed, so a quick second scan of the same
    // unit is refused here rather than appended twice.
    if (listed(serial)) {
        setError(serial + QStringLiteral(" is already on this list."));
        refocus();
        return;
    }
    setError({});
    // Must come before refresh(), which derives the spinner and the paste button from busy(), and
    // before the check starts, so that a repeat scan finds the entry.
    m_checking.insert(serial.toCaseFolded());
    refresh();
    diagnostics::safeRun([this, serial] { return check(serial); });
}

// Takes the serial by value so that the coroutine owns its copy across the await. Several checks
// can run at once, and serials are then appended in the order the answers arrive, not the order of
// scanning.
QCoro::Task<void> SerialCaptureSheet::check(QString serial)
{
    QPointer<SerialCaptureSheet> guard(this);
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().serialAvailability(serial);
    if (!guard) {
        co_return; // the sheet has gone: nothing changes
    }
    // Has to happen before listed() is asked below: the serial's own entry in m_checking would
    // otherwise make it look like a duplicate of itself.
    m_checking.remove(serial.toCaseFolded());
    std::optional<QString> refusal;
    bool unverified = false;
    if (answer.ok()) {
        const QJsonObject data = answer.data().value_or(QJsonObject());
        const QString status =
            data.value(QStringLiteral("status")).toString(QStringLiteral("unknown"));
        // Both statuses mean refusal, with the location added when the answer names one: "X1 —
        // Already in stock at Main — receive it as a return instead." Other statuses, and a
        // missing one read as "unknown", let the serial through without a message.
        if (status == QLatin1String("available") || status == QLatin1String("out_of_scope")) {
            const QString where = data.value(QStringLiteral("unit"))
                                      .toObject()
                                      .value(QStringLiteral("location_name"))
                                      .toString();
            QString warning = QStringLiteral("Already in stock");
            if (!where.isEmpty()) {
                warning += QStringLiteral(" at ") + where;
            }
            refusal = warning + QStringLiteral(" — receive it as a return instead.");
        }
    } else {
        // A failed request does not block receiving: the serial is still appended, and the banner
        // says that it has not been checked.
        unverified = true;
    }
    if (refusal) {
        setError(serial + QStringLiteral(" — ") + *refusal);
    } else if (listed(serial)) {
        // Listed meanwhile (by a paste): it stays listed once.
        setError(serial + QStringLiteral(" is already on this list."));
    } else {
        m_serials.append(serial);
        if (unverified) {
            setError(serial +
                     QStringLiteral(" could not be checked — will be verified on posting."));
        }
    }
    refresh();
    refocus();
}

// Splits on line breaks, commas, semicolons and tabs but not on spaces, so a serial with an inner
// space stays whole. Pasting "A1, a1;B2" into an empty list appends A1 and B2 and reports "1
// duplicate skipped." The target sets no limit here; a surplus shows up in the status text.
void SerialCaptureSheet::pasteMany()
{
    const QString text = platform::pasteboard().text().value_or(QString());
    if (text.trimmed().isEmpty()) {
        setError(QStringLiteral("Nothing on the clipboard to paste."));
        return;
    }
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;\\t]+"));
    int duplicates = 0;
    int appended = 0;
    for (const QString& part : text.split(separators)) {
        const QString serial = part.trimmed();
        if (serial.isEmpty()) {
            continue;
        }
        // Earlier parts of the same paste are already in m_serials by now, so repeats within the
        // clipboard text are caught too.
        if (listed(serial)) {
            ++duplicates;
            continue;
        }
        m_serials.append(serial);
        ++appended;
    }
    setError(duplicates > 0 ? plural(duplicates, QStringLiteral("duplicate")) +
                                  QStringLiteral(" skipped.")
                            : QString());
    refresh();
    refocus();
    if (appended > 0) {
        showSnackBar(this,
                     plural(appended, QStringLiteral("serial")) +
                         QStringLiteral(" pasted — they will be verified when the receipt is "
                                        "posted."),
                     std::chrono::seconds(4), kInfoBlue);
    }
}

void SerialCaptureSheet::removeAt(int index)
{
    // Indexes outside the list are ignored.
    if (index < 0 || index >= m_serials.size()) {
        return;
    }
    m_serials.removeAt(index);
    refresh();
}

// Rebuilds the rows from scratch instead of patching them, so that the numbers and the indexes
// held by the remove buttons match m_serials after each change. The banner text is applied again
// from m_error, so a rebuild does not clear a message.
void SerialCaptureSheet::refresh()
{
    m_paste->setVisible(!busy());
    m_spinner->setVisible(busy());
    setError(m_error);

    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A rebuild can start from the click of a remove button inside one of these rows;
            // deleting the row at once would destroy the button while its signal is still being
            // delivered. Hiding it keeps the old row off the screen until the deletion runs.
            w->deleteLater();
            w->hide();
        }
        delete item;
    }
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int i = 0; i < m_serials.size(); ++i) {
        auto* row = new QWidget(m_rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto* number = new QLabel(QString::number(i + 1), row);
        number->setFixedWidth(28);
        paint(number, kGrey);
        auto* text = new QLabel(m_serials.at(i), row);
        text->setObjectName(QStringLiteral("serialText"));
        text->setFont(mono);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("serialRemove"));
        remove->setIcon(asset_icons::icon(QStringLiteral("close"), kGrey, 16));
        remove->setToolTip(QStringLiteral("Remove"));
        // The captured index holds good because the buttons are recreated whenever the list is
        // refreshed.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAt(i); });
        line->addWidget(number);
        line->addWidget(text, 1);
        line->addWidget(remove);
        m_rowsLayout->addWidget(row);
    }
    // Takes up the spare height, keeping a short list at the top of the scroll area.
    m_rowsLayout->addStretch(1);
    const bool any = !m_serials.isEmpty();
    m_scroll->setVisible(any);
    m_empty->setVisible(!any);
    m_empty->setText(QStringLiteral("Scan the first unit to begin\n") +
                     QString::number(m_target) + QStringLiteral(" expected on this line"));
    m_hint->setText(hintText());
    m_hint->setVisible(!hintText().isEmpty());

    m_status->setText(statusText());
    const int count = int(m_serials.size());
    // With a target of 3: four serials are red, three green, two grey.
    paint(m_status, count > m_target ? kDanger : (complete() ? kSuccess : kGrey));
    m_done->setVisible(complete());
    m_use->setVisible(!complete());
}

// Connects the sheet's signals to the route that shows it. The route is looked up when a signal
// fires, not here, since the scaffold has yet to be shown. "Done" pops the list and "Cancel" pops
// an invalid QVariant, which separates a cancelled sheet from an empty list.
QWidget* buildSerialCaptureModal(SerialCaptureSheet* sheet, const QString& productName)
{
    ModalScaffold::Fields f;
    f.icon = asset_icons::icon(QStringLiteral("qr_scan"), ThemeApplier::current().primary, 24);
    f.title = QStringLiteral("Scan serial numbers");
    f.subtitle = productName;
    f.body = sheet;
    f.maxWidth = 560;
    // The sheet scrolls its own rows, so the scaffold must not add a second scroll area around it.
    f.scrollable = false;
    sheet->setMinimumHeight(420);
    auto* scaffold = new ModalScaffold(std::move(f));
    QObject::connect(sheet, &SerialCaptureSheet::finished, scaffold,
                     [sheet](const QStringList& serials) {
                         if (ModalRoute* route = ModalRoute::of(sheet)) {
                             route->pop(QVariant(serials));
                         }
                     });
    QObject::connect(sheet, &SerialCaptureSheet::cancelled, scaffold, [sheet] {
        if (ModalRoute* route = ModalRoute::of(sheet)) {
            route->pop(QVariant());
        }
    });
    return scaffold;
}

QCoro::Task<std::optional<QStringList>> captureSerials(QWidget* context, QStringList serials,
                                                       QString productName, double quantity)
{
    // Captures copies, so the builder does not depend on this function's parameters, and each call
    // makes a new sheet that starts from the original serials.
    std::function<QWidget*()> builder = [serials, productName, quantity] {
        auto* sheet = new SerialCaptureSheet(productName, quantity, serials);
        return buildSerialCaptureModal(sheet, productName);
    };
    const std::optional<QStringList> chosen =
        co_await showResponsiveModal<QStringList>(context, std::move(builder));
    co_return chosen;
}
