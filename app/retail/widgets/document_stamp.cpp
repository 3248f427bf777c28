/*
 * Turns a backend stamp object into display texts and runs the band that shows them. The first
 * show, or a later change of id, starts a load; its answer lands in m_stamp, and render() rebuilds
 * the band from that through lookOf(). A press on the button goes through toggle() and runToggle()
 * and ends in the same render(). Both requests are coroutines that can outlive the widget, so they
 * hold it by QPointer and check it after the wait. m_seq tells a current load from an outdated
 * one, and m_busy holds back a second mark change.
 */
#include "retail/widgets/document_stamp.h"

#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "widgets/overlay_layer.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeZone>

namespace {

// Green marks an audited document and amber one that is not, each as a text colour with its pale
// background. Red is for the message after a failed change.
const QColor kStampGreen(0x0B, 0x8A, 0x5C);
const QColor kStampGreenBg(0xE7, 0xF6, 0xEF);
const QColor kStampAmber(0xB4, 0x53, 0x09);
const QColor kStampAmberBg(0xFD, 0xF3, 0xE4);
const QColor kStampRed(0xC2, 0x2F, 0x2F);

// A JSON text that counts as present: not missing, not null, not the text "null".
std::optional<QString> presentText(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    // A value that is not a string goes through QVariant, so a user given as the number 42 reads
    // as "42". An empty string still counts as present.
    const QString text = v.isString() ? v.toString() : v.toVariant().toString();
    if (text == QStringLiteral("null")) {
        return std::nullopt;
    }
    return text;
}

} // namespace

namespace document_stamp {

QDateTime readTime(const QJsonValue& value)
{
    const std::optional<QString> text = presentText(value);
    // Blank text gives an invalid QDateTime, which when() turns into an empty string.
    if (!text || text->trimmed().isEmpty()) {
        return {};
    }
    QString iso = text->trimmed();
    // "2027-03-05 14:07:00" reads as the ISO form with its "T".
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) {
        iso[10] = QLatin1Char('T');
    }
    QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid()) {
        at = QDateTime::fromString(iso, Qt::ISODate);
    }
    // A time with a zone or offset is a moment: show it on this machine's clock. One without is
    // the backend's own wall time and is shown as it came.
    if (at.isValid() && at.timeSpec() != Qt::LocalTime) {
        // On a machine at UTC+2, "2027-03-05T14:07:00Z" becomes 16:07, while the same text without
        // the "Z" parses as local time and stays 14:07.
        at = at.toLocalTime();
    }
    return at;
}

QString when(const QJsonValue& value)
{
    const QDateTime at = readTime(value);
    if (!at.isValid()) {
        return {};
    }
    // The fixed locale keeps the month names and AM/PM in English whatever the system language;
    // 14:07 comes out as "2:07 PM".
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(at, QStringLiteral("d MMM yyyy, h:mm AP"));
}

Look lookOf(const QJsonObject& stamp)
{
    Look look;
    // Without a creator the text stays empty even if a creation time came, and render() then
    // leaves the part out.
    if (const auto by = presentText(stamp.value(QStringLiteral("created_by")))) {
        look.created = QStringLiteral("Created by ") + *by + QStringLiteral(" (") +
                       when(stamp.value(QStringLiteral("created_at"))) + QStringLiteral(")");
    }
    if (const auto by = presentText(stamp.value(QStringLiteral("modified_by")))) {
        QString on;
        // The optional place goes inside the brackets after the time, as in "Modified by Ana (5
        // Mar 2027, 2:07 PM on Till 2)".
        if (const auto where = presentText(stamp.value(QStringLiteral("modified_on")))) {
            on = QStringLiteral(" on ") + *where;
        }
        look.modified = QStringLiteral("Modified by ") + *by + QStringLiteral(" (") +
                        when(stamp.value(QStringLiteral("modified_at"))) + on +
                        QStringLiteral(")");
    }
    // Only a JSON true counts: a missing key, the number 1 or the text "true" all read as false.
    look.audited = stamp.value(QStringLiteral("audited")).toBool(false);
    if (look.audited) {
        const QString by = presentText(stamp.value(QStringLiteral("audited_by")))
                               .value_or(QStringLiteral("an accountant"));
        look.audit = QStringLiteral("Audited by ") + by + QStringLiteral(" (") +
                     when(stamp.value(QStringLiteral("audited_at"))) + QStringLiteral(")");
    } else {
        look.audit = QStringLiteral("Un-audited");
    }
    // The label names the change a press would make, not the present state. Without the permission
    // it stays empty, which is how render() knows to hide the button.
    if (stamp.value(QStringLiteral("can_mark")).toBool(false)) {
        look.toggle = look.audited ? QStringLiteral("Clear audited") : QStringLiteral("Mark audited");
    }
    return look;
}

} // namespace document_stamp

DocumentStamp::DocumentStamp(qint64 transactionId, QWidget* parent)
    : QFrame(parent), m_id(transactionId)
{
    setObjectName(QStringLiteral("document-stamp-band"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("document-stamp-body"));
    // Asks Qt to paint the style sheet's background on this plain QWidget. The selector names the
    // object so that the border and background do not spread to the labels inside.
    m_body->setAttribute(Qt::WA_StyledBackground);
    m_body->setStyleSheet(QStringLiteral("QWidget#document-stamp-body{background:#F7F8FB;"
                                         "border-left:3px solid %1;border-radius:4px;}")
                              .arg(RetailTheme::primary().name()));
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(12, 6, 10, 6);
    row->setSpacing(8);
    m_parts = new QLabel;
    m_parts->setObjectName(QStringLiteral("document-stamp-parts"));
    m_parts->setWordWrap(true);
    m_parts->setStyleSheet(QStringLiteral("color:#4A5168;font-size:12px;"));
    m_auditChip = new QWidget;
    m_auditChip->setObjectName(QStringLiteral("document-audited-chip"));
    m_auditChip->setAttribute(Qt::WA_StyledBackground);
    auto* chip = new QHBoxLayout(m_auditChip);
    chip->setContentsMargins(8, 2, 8, 2);
    chip->setSpacing(4);
    m_auditIcon = new QLabel;
    m_audit = new QLabel;
    m_audit->setObjectName(QStringLiteral("document-audited"));
    chip->addWidget(m_auditIcon);
    chip->addWidget(m_audit);
    m_toggle = new QPushButton;
    m_toggle->setObjectName(QStringLiteral("document-audit-toggle"));
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;border:none;"
                                           "padding:2px 6px;}QPushButton:disabled{color:#A0A6B8;}")
                                .arg(RetailTheme::primary().name()));
    connect(m_toggle, &QPushButton::clicked, this, &DocumentStamp::toggle);
    // The stretch gives the spare width to the texts and keeps the chip and button at the right.
    row->addWidget(m_parts, 1);
    row->addWidget(m_auditChip);
    row->addWidget(m_toggle);
    outer->addWidget(m_body);
    // With no stamp yet, this folds the band to zero height. Nothing is requested until the first
    // show.
    render();
}

void DocumentStamp::setTransactionId(qint64 transactionId)
{
    if (transactionId == m_id) {
        return;
    }
    m_id = transactionId;
    // The previous stamp stays on screen until the new answer arrives.
    if (m_shownOnce) {
        load();
    }
}

void DocumentStamp::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Show events come again whenever the band is hidden and reshown, so the flag limits this to
    // one load.
    if (!m_shownOnce) {
        m_shownOnce = true;
        load();
    }
}

void DocumentStamp::load()
{
    // Counted up before the id is checked, so that an answer still on its way cannot refill a band
    // that has just been emptied by an id of 0.
    ++m_seq;
    if (m_id <= 0) {
        m_stamp.reset();
        render();
        return;
    }
    runLoad(QPointer<DocumentStamp>(this), m_id, m_seq);
}

QCoro::Task<void> DocumentStamp::runLoad(QPointer<DocumentStamp> self, qint64 id, int seq)
{
    const RetailResult<QJsonObject> result = co_await RetailApi::instance().documentStamp(id);
    // An answer for a document the band no longer shows is dropped.
    if (!self || self->m_seq != seq) {
        co_return;
    }
    if (result.ok() && result.data() && !result.data()->isEmpty()) {
        self->m_stamp = *result.data();
    } else {
        // A failed or empty answer folds the band silently, so the previous document's stamp does
        // not stay under the new one.
        self->m_stamp.reset();
    }
    self->render();
    emit self->settled();
}

void DocumentStamp::toggle()
{
    // The method is public, so it checks for itself and does not rely on the button being hidden
    // or disabled.
    if (!m_stamp || m_busy || m_id <= 0) {
        return;
    }
    // Set before render(), which disables the button from this flag until runToggle() clears it.
    m_busy = true;
    render();
    const bool audited = m_stamp->value(QStringLiteral("audited")).toBool(false);
    runToggle(QPointer<DocumentStamp>(this), m_id, !audited);
}

QCoro::Task<void> DocumentStamp::runToggle(QPointer<DocumentStamp> self, qint64 id, bool audited)
{
    const RetailResult<QJsonObject> result =
        co_await RetailApi::instance().setDocumentAudited(id, audited);
    if (!self) {
        co_return;
    }
    // Cleared on success and failure alike, and before render(), or the button would stay
    // disabled.
    self->m_busy = false;
    if (result.ok()) {
        const QJsonValue data =
            result.data().value_or(QJsonObject()).value(QStringLiteral("data"));
        // The new stamp comes wrapped in "data", unlike a load's answer. It is taken only if the
        // band still shows the document that was changed; an empty or absent one leaves the
        // present stamp in place.
        if (data.isObject() && !data.toObject().isEmpty() && self->m_id == id) {
            self->m_stamp = data.toObject();
        }
    } else {
        const QString given = result.msg().value_or(QString()).trimmed();
        // The backend's own message is preferred, with a general sentence when it is missing or
        // blank.
        const QString message =
            given.isEmpty() ? QStringLiteral("The audited mark could not be changed.") : given;
        showSnackBar(self, message, std::chrono::seconds(4), kStampRed);
    }
    self->render();
    emit self->settled();
}

void DocumentStamp::render()
{
    if (!m_stamp) {
        m_body->hide();
        setFixedHeight(0);
        return;
    }
    // Undoes setFixedHeight(0), which set both the minimum and the maximum; a maximum left at 0
    // would keep the band folded with a stamp loaded.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    m_body->show();
    const document_stamp::Look look = document_stamp::lookOf(*m_stamp);
    QStringList parts;
    if (!look.created.isEmpty()) {
        parts << look.created;
    }
    if (!look.modified.isEmpty()) {
        parts << look.modified;
    }
    // Each present part is followed by a separator before the audit label.
    m_parts->setText(parts.isEmpty() ? QString()
                                     : parts.join(QStringLiteral("  \u00B7  ")) +
                                           QStringLiteral("  \u00B7"));
    m_parts->setVisible(!parts.isEmpty());
    const QColor fg = look.audited ? kStampGreen : kStampAmber;
    const QColor bg = look.audited ? kStampGreenBg : kStampAmberBg;
    // Rebuilt on each render because the colours follow the state. The QLabel rule reaches both
    // the icon and the text inside the chip.
    m_auditChip->setStyleSheet(QStringLiteral("QWidget#document-audited-chip{background:%1;"
                                              "border-radius:10px;}QLabel{color:%2;"
                                              "font-weight:600;font-size:12px;}")
                                   .arg(bg.name(), fg.name()));
    m_auditIcon->setText(look.audited ? QStringLiteral("\u2714") : QStringLiteral("\u25CB"));
    m_audit->setText(look.audit);
    m_toggle->setVisible(!look.toggle.isEmpty());
    m_toggle->setText(look.toggle);
    m_toggle->setEnabled(!m_busy);
}
