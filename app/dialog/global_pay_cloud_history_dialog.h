#pragma once

#include "services/gp_cloud_result.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

// How one command of the cloud terminal's history reads, worked out without a display.
struct GpCloudHistoryRow {
    enum class Kind { Payment, Correction, Utility };
    // Colours by meaning; the widget resolves them against the theme.
    enum class Tone { Green, Orange, DarkOrange, Error, Muted, Normal };
    struct Line {
        QString text;
        Tone tone = Tone::Muted;
    };

    Kind kind = Kind::Payment;
    QString icon;
    Tone tone = Tone::Muted;
    QString title;
    Tone titleTone = Tone::Normal;
    // Empty when the row shows no amount.
    QString amount;
    QList<Line> lines;
    // A tap opens the raw record only for a command the relay named.
    bool opensRaw = false;

    static GpCloudHistoryRow of(const GpCloudResult& result);
    // An ISO-8601 time as local "MM/dd HH:mm"; "" when it does not parse.
    static QString shortTime(const QString& text);
};

// The cloud terminal's recent commands as the relay keeps them, newest first; a row opens the
// terminal's raw reply for that command.
class GlobalPayCloudHistoryDialog : public QWidget {
    Q_OBJECT
public:
    explicit GlobalPayCloudHistoryDialog(QWidget* parent = nullptr);

    static constexpr int kBodyHeight = 460;
    static constexpr int kMinHeight = 200;
    QSize sizeHint() const override;

    // Shows the dialog over the window holding `context` until it is closed.
    static QCoro::Task<void> open(QWidget* context);

    bool isLoading() const { return m_loading; }
    QList<GpCloudResult> rows() const { return m_rows; }
    // The row widgets, in order (tests tap them).
    QList<QWidget*> rowWidgets() const;

    // Shows these rows in place of loading them (sample pictures of the dialog).
    void presetRows(const QList<GpCloudResult>& rows);

    // The raw view of one command (a tap on its row).
    void showRaw(const GpCloudResult& result);

    // The raw record as the raw view shows it: JSON indented by two spaces, or the failure text.
    static QString rawText(const QString& dvcId, const std::optional<OrderedJson>& raw);

protected:
    void showEvent(QShowEvent* e) override;

private:
    static QCoro::Task<void> load(QPointer<GlobalPayCloudHistoryDialog> self);
    static QCoro::Task<void> runShowRaw(QPointer<GlobalPayCloudHistoryDialog> self,
                                        GpCloudResult result);
    void setRows(const QList<GpCloudResult>& rows);

    QList<GpCloudResult> m_rows;
    bool m_loading = true;
    bool m_started = false;
    QStackedLayout* m_stack = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHolder = nullptr;
};
