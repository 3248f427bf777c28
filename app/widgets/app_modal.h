#pragma once

#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QIcon>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class RAlertDialog;
class ThemedLabel;

// Window widths under 650 are phones: dialogs and modals become bottom sheets.
bool isPhoneWidth(double width);
bool isPhoneWidth(const QWidget* context);

// The sizes of the frames, as pure functions of the window's content size W × H.
namespace modal_layout {
double dialogMaxWidth(double W, std::optional<double> ownMaxWidth);
QMarginsF dialogInsets(double W, std::optional<double> ownMaxWidth);
// The frame of a ResponsiveDialog whose content wants `contentHeight`.
QRectF responsiveDialogRect(double W, double H, std::optional<double> ownMaxWidth,
                            double contentHeight);
// Width of the wide ModalScaffold's content: W − 96 held between 280 and its max width.
double scaffoldContentWidth(double W, double maxWidth);
} // namespace modal_layout

// The frame of the register's own dialogs: a sheet rising from the bottom on a phone width, a
// centred dialog otherwise. It follows the window when it crosses 650.
class ResponsiveDialog : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    ResponsiveDialog(QWidget* content, std::optional<QString> title = std::nullopt,
                     std::optional<double> maxWidth = std::nullopt, bool showClose = false,
                     QWidget* parent = nullptr);

    bool isNarrow() const { return m_narrow; }
    QWidget* header() const { return m_header; }          // null without a title
    QWidget* dragHandle() const { return m_handle; }
    QWidget* closeButton() const { return m_close; }
    QWidget* content() const { return m_content; }
    // The header's title (empty without a header); setTitle changes it in place.
    QString title() const;
    void setTitle(const QString& title);

    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_content;
    std::optional<double> m_maxWidth;
    QWidget* m_header = nullptr;
    QWidget* m_handle = nullptr;
    QWidget* m_close = nullptr;
    ThemedLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_narrow = false;
};

// A frame with an icon, a title, an optional subtitle, a body and an optional footer: a sheet on
// a phone width, the back-office message dialog otherwise.
class ModalScaffold : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    struct Fields {
        QIcon icon;
        QString title;
        std::optional<QString> subtitle;
        QWidget* body = nullptr;
        QWidget* footer = nullptr;
        // Run by the close button; absent: the modal closes with no result.
        std::function<void()> closeAction;
        double maxWidth = 520; // at least 280
        bool scrollable = true;
    };

    explicit ModalScaffold(Fields fields, QWidget* parent = nullptr);

    bool isNarrow() const { return m_narrow; }
    QWidget* closeButton() const { return m_close; }
    QWidget* body() const { return m_fields.body; }
    QWidget* footer() const { return m_fields.footer; }
    // The column holding body and footer in the wide form (its width is the content width).
    QWidget* contentColumn() const { return m_column; }
    RAlertDialog* alert() const { return m_alert; }
    // The line under the title; a scaffold made with a subtitle shows the new text in place.
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);

    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build(bool narrow);
    void detachParts();
    void runClose();

    Fields m_fields;
    bool m_built = false;
    bool m_narrow = false;
    QWidget* m_chrome = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_close = nullptr;
    QWidget* m_column = nullptr;
    QScrollArea* m_scroll = nullptr;
    RAlertDialog* m_alert = nullptr;
    ThemedLabel* m_subtitle = nullptr;
};

// Shows `content` as a dialog over the window holding `context`; resolves with the value it
// was closed with (invalid: none).
QCoro::Task<QVariant> showOverlayDialog(QWidget* context, QWidget* content,
                                        ModalOptions options = {});

// Shows the built content as a bottom sheet on a phone width, a dialog otherwise. The content
// closes it through ModalRoute::of(widget)->pop(value).
QCoro::Task<QVariant> showResponsiveModalValue(QWidget* context,
                                               std::function<QWidget*()> builder,
                                               bool isDismissible = true);

template <typename T>
QCoro::Task<std::optional<T>> showResponsiveModal(QWidget* context,
                                                  std::function<QWidget*()> builder,
                                                  bool isDismissible = true)
{
    const QVariant v = co_await showResponsiveModalValue(context, std::move(builder), isDismissible);
    if (!v.isValid() || !v.canConvert<T>()) {
        co_return std::nullopt;
    }
    co_return v.value<T>();
}

// A yes/no question in a ModalScaffold; true only when the confirm button closed it.
QCoro::Task<bool> showConfirmModal(QWidget* context, QString confirmLabel, QIcon icon,
                                   QString message, QString title,
                                   QString cancelLabel = QStringLiteral("Cancel"),
                                   bool destructive = false, bool dismissible = true);
