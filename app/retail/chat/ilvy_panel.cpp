/*
 * Shows a titled panel along the right edge of the window and suspends the calling coroutine until
 * it closes. showIlvyPanel pushes the panel onto the overlay layer found from `context`, the panel
 * works out its own rectangle through placeIn, and the Close button pops the route. The route's
 * result then resumes the coroutine, which returns nothing to its caller.
 */
#include "retail/chat/ilvy_panel.h"

#include "retail/widgets/r_kit_style.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The panel along the right edge of the window, full height.
class IlvyPanel : public QFrame, public OverlayPlaced {
public:
    static constexpr int kWidth = 380;

    explicit IlvyPanel(QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("ilvyPanel"));
        setStyleSheet(QStringLiteral("QFrame#ilvyPanel { background:white; border-left:1px solid %1; }")
                          .arg(r_kit::line().name()));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        auto* title = new QLabel(QStringLiteral("Ilvy"), this);
        title->setObjectName(QStringLiteral("ilvyTitle"));
        title->setStyleSheet(QStringLiteral("font-size:18px; font-weight:700; color:%1;")
                                 .arg(r_kit::mainText().name()));
        column->addWidget(title);
        column->addStretch(1);
        m_close = new QPushButton(QStringLiteral("Close"), this);
        m_close->setObjectName(QStringLiteral("ilvyClose"));
        column->addWidget(m_close, 0, Qt::AlignRight);
    }

    QPushButton* closeButton() const { return m_close; }

    QRect placeIn(const QSize& area) override
    {
        // An area 1200 wide puts the panel at x 820 with width 380; one 300 wide is filled from x
        // 0, so the panel never starts off screen.
        const int w = std::min(kWidth, area.width());
        return QRect(area.width() - w, 0, w, area.height());
    }

private:
    QPushButton* m_close = nullptr;
};

} // namespace

QCoro::Task<void> showIlvyPanel(QPointer<QWidget> context)
{
    // The pointer reads as null once the widget is destroyed, in which case no panel is made.
    if (!context) {
        co_return;
    }
    auto* panel = new IlvyPanel;
    ModalOptions options;
    ModalRoute* route = OverlayLayer::of(context)->push(panel, options);
    // The darkened barrier is named for assistive technology.
    route->setAccessibleName(QStringLiteral("Ilvy"));
    QPointer<ModalRoute> guard(route);
    // With the route as the receiver, the connection ends when the route is destroyed.
    QObject::connect(panel->closeButton(), &QPushButton::clicked, route, [guard] {
        if (guard) {
            guard->pop();
        }
    });
    RouteAwaiter closing = route->result();
    co_await closing;
}
