/*
 * Builds a centred card telling the user that a screen's output belongs to the other country's
 * books. The constructor reads the current country, has the static text builder compose the
 * wording, keeps the result in m_texts and lays out one label per text that is set. Composing is
 * kept apart from the widget, so the wording depends on its arguments alone. The card sits between
 * stretches inside a scroll area, which centres it on a large screen and scrolls it on a short
 * one.
 */
#include "retail/widgets/country_unavailable.h"

#include "retail/services/books_country.h"
#include "retail/widgets/r_kit_style.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// Uses nothing but its arguments, so the wording for either country can be had without a widget
// and without touching the current vocabulary.
CountryUnavailable::Texts CountryUnavailable::texts(const QString& countryCode,
                                                    const QString& countryName, const QString& what,
                                                    const std::optional<QString>& equivalent,
                                                    const std::optional<QString>& note)
{
    Texts t;
    t.heading = QStringLiteral("Not available for ") + countryName + QStringLiteral(" books yet");
    // Names the country the filing belongs to, which is the opposite of the books' own: code "US"
    // gives "a Canadian", and any other code, an empty one included, gives "an American".
    const QString other = countryCode == QStringLiteral("US") ? QStringLiteral("a Canadian")
                                                              : QStringLiteral("an American");
    t.paragraph = QStringLiteral("This screen produces ") + what + QStringLiteral(", which is ") +
                  other + QStringLiteral(" filing. KavroBooks will not produce one for ") +
                  countryName +
                  QStringLiteral(" books \u2014 a return from the wrong country does not fail, it "
                                 "files wrong.");
    // A missing and an empty equivalent are treated alike: the field stays unset and the
    // constructor adds no label for it. The text goes in as given and the sentence adds its own
    // full stop, so callers should pass it without one.
    if (equivalent && !equivalent->isEmpty()) {
        // "In the United States …" but "In Canada …".
        const QString place = countryName == QStringLiteral("United States")
                                  ? QStringLiteral("the ") + countryName
                                  : countryName;
        t.equivalent = QStringLiteral("In ") + place + QStringLiteral(" the equivalent is ") +
                       *equivalent + QStringLiteral(". It is on the roadmap and is not built yet.");
    }
    if (note && !note->isEmpty()) {
        t.note = note;
    }
    t.closing = QStringLiteral("Everything else on this business \u2014 the ledger, invoicing, "
                               "purchases, bank reconciliation and reporting \u2014 works the same "
                               "in both countries.");
    return t;
}

namespace {

// Paints its own background and border and does not call QFrame's painting, so a frame shape set
// on it would not show.
class WhiteCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(r_kit::line(), 1));
        p.setBrush(Qt::white);
        // A 1 px pen is centred on its path, so the path is pulled in by half a pixel. On a card
        // 100 px wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100, crisp and
        // unclipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QLabel* paragraph(const QString& text, const QString& css)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setStyleSheet(css);
    return l;
}

} // namespace

CountryUnavailable::CountryUnavailable(const QString& what,
                                       const std::optional<QString>& equivalent,
                                       const std::optional<QString>& note, QWidget* parent)
    : QWidget(parent)
{
    // The country is read once, here. A panel already built keeps its wording if the vocabulary
    // changes later, so it has to be created again to follow.
    const CountryVocabulary& country = CountryVocabulary::current();
    m_texts = texts(country.code, country.countryName, what, equivalent, note);

    auto* card = new WhiteCard;
    card->setObjectName(QStringLiteral("country_unavailable_card"));
    card->setMaximumWidth(520);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 22, 24, 22);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(
        asset_icons::icon(QStringLiteral("globe_off"), r_kit::mutedText(), 24).pixmap(24, 24));
    head->addWidget(icon, 0, Qt::AlignTop);
    head->addWidget(
        paragraph(m_texts.heading, QStringLiteral("font-size:16px;font-weight:700;color:%1;")
                                       .arg(r_kit::mainText().name())),
        1);
    col->addLayout(head);
    const QString body = QStringLiteral("font-size:13px;color:%1;").arg(r_kit::bodyText().name());
    col->addWidget(paragraph(m_texts.paragraph, body));
    // Optional texts get no label at all when unset; an empty label would still take up the
    // column's 12 px spacing.
    if (m_texts.equivalent) {
        col->addWidget(paragraph(*m_texts.equivalent, body));
    }
    if (m_texts.note) {
        col->addWidget(
            paragraph(*m_texts.note,
                      QStringLiteral("font-size:13px;color:%1;").arg(r_kit::mutedText().name())));
    }
    col->addWidget(
        paragraph(m_texts.closing,
                  QStringLiteral("font-size:11px;color:%1;").arg(r_kit::faintText().name())));

    // Centred, and scrolling when the screen is too short.
    auto* inner = new QWidget;
    auto* centre = new QVBoxLayout(inner);
    centre->addStretch(1);
    auto* row = new QHBoxLayout;
    // The card takes the width up to its 520 before the margins grow.
    row->addStretch(1);
    // The card holds 100 of 102 stretch parts. With 400 px to share it gets about 392; with 1000
    // it stops at its maximum of 520 and the two side stretches split the other 480.
    row->addWidget(card, 100);
    row->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    // Lets the inner widget grow to the viewport. Otherwise it would stay at its hinted size, and
    // the stretches around the card would have no spare room to centre it with.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}
