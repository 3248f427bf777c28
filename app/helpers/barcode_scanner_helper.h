#pragma once

#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class CameraFrames;
class QLabel;

// One code the reader found in a picture; a code whose content is no text has no raw value.
struct ScannedCode {
    std::optional<QString> rawValue;
    QString format;
};

// Reads every code of one picture, in the order the reader lists them.
QList<ScannedCode> readCodes(const QImage& image);

// The camera dialog: the live picture between a header ("Scan Barcode" and a close button) and
// "Cancel". It closes with the first code read, once; the close button, "Cancel" and a tap
// outside close it with none.
class BarcodeScannerDialog : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    explicit BarcodeScannerDialog(QWidget* parent = nullptr);
    ~BarcodeScannerDialog() override;

    // A set of codes the reader reported.
    void onDetect(const QList<ScannedCode>& codes);
    bool hasTaken() const { return m_taken; }
    QWidget* closeButton() const { return m_close; }
    QWidget* cancelButton() const { return m_cancel; }
    const QImage& lastFrame() const { return m_frame; }
    QString placeholderText() const;

    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFrame(const QImage& image);
    void closeWith(const QVariant& value);

    QPointer<CameraFrames> m_camera;
    QWidget* m_picture;
    QLabel* m_placeholder;
    QWidget* m_close;
    QWidget* m_cancel;
    QImage m_frame;
    bool m_taken = false;
};

class BarcodeScannerHelper {
public:
    // Opens the scanner over the window of `context`; the code read, or "-1" when it closed
    // without one.
    static QCoro::Task<QString> scanBarcode(QWidget* context);
};
