/*
 * Turns live camera pictures into one scanned code. Each frame goes to onFrame(), which keeps it
 * for painting and hands it to readCodes(); onDetect() then takes the first code if it has text,
 * stops the camera and pops the modal route with that text. scanBarcode() opens the dialog, awaits
 * the route's result and maps every outcome without a code to "-1". The flag m_taken ends the
 * flow: once it is set, later frames and codes are ignored.
 */
#include "helpers/barcode_scanner_helper.h"

#include "platform/code_scanner.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Text of read codes as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>

QList<ScannedCode> readCodes(const QImage& image)
{
    QList<ScannedCode> codes;
    if (image.isNull()) {
        return codes;
    }
    // The Lum view below expects one byte of brightness per pixel. The view does not own these
    // bytes, so the grey image must stay alive until both reads are done.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed because QImage pads rows to four bytes: a picture 641 wide has rows
    // of 644 bytes, and without the stride each row would be read shifted.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    // Two passes: every two-dimensional code in view, then one linear code. The library's
    // merging of several linear reads of one picture can stop the process on an internal check,
    // so linear codes are read one per picture.
    ZXing::DecodeHints matrix;
    matrix.setFormats(ZXing::BarcodeFormat::MatrixCodes);
    matrix.setTryHarder(true);
    matrix.setTryRotate(true);
    ZXing::DecodeHints linear;
    linear.setFormats(ZXing::BarcodeFormat::LinearCodes);
    linear.setTryHarder(true);
    linear.setTryRotate(true);
    linear.setMaxNumberOfSymbols(1);
    ZXing::Results results = ZXing::ReadBarcodes(view, matrix);
    // Linear results go behind the matrix ones, so a picture showing both kinds yields its
    // two-dimensional code first, and that is the one onDetect() looks at.
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, linear)) {
        results.push_back(r);
    }
    for (const ZXing::Result& r : results) {
        if (!r.isValid()) {
            continue;
        }
        ScannedCode code;
        const std::string text = r.text();
        // An empty text leaves rawValue unset, which onDetect() treats as nothing read.
        if (!text.empty()) {
            code.rawValue = QString::fromStdString(text);
        }
        code.format = QString::fromStdString(ZXing::ToString(r.format()));
        codes.append(code);
    }
    return codes;
}

namespace {

// The live picture: the latest frame, cropped to fill its box, with rounded corners.
class CameraPicture final : public QWidget {
public:
    // The picture borrows the dialog's frame and does not copy it: the pointer must stay valid for
    // as long as this widget can paint.
    explicit CameraPicture(const QImage* frame, QWidget* parent) : QWidget(parent), m_frame(frame)
    {
        setObjectName(QStringLiteral("scannerPicture"));
        setMinimumHeight(120);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        // The dark fill is what shows until the first frame arrives.
        p.fillRect(rect(), QColor(0x21, 0x21, 0x21));
        if (!m_frame->isNull()) {
            const QSizeF box = size();
            // The frame grows until it covers the box and the overhang is cut evenly on both
            // sides. A 640x480 frame in a 300x300 box scales to 400x300 and is drawn from x = -50.
            const QSizeF s =
                QSizeF(m_frame->size()).scaled(box, Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF((box.width() - s.width()) / 2, (box.height() - s.height()) / 2,
                               s.width(), s.height()),
                        *m_frame);
        }
    }

private:
    const QImage* m_frame;
};

} // namespace

BarcodeScannerDialog::BarcodeScannerDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BarcodeScannerDialog"));
    const AppTheme& theme = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(theme);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Scan Barcode"), this);
    title->setObjectName(QStringLiteral("scannerTitle"));
    title->setFont(kitFont(QString(), 18, 700));
    setTextColour(title, roles.onSurface);
    header->addWidget(title, 1);
    auto* close = new CloseGlyphButton(14, 40, [] { return textRoles(ThemeApplier::current()).onSurface; },
                                       this);
    close->setObjectName(QStringLiteral("scannerClose"));
    // An empty QVariant means closed without a code; scanBarcode() turns it into "-1".
    connect(close, &QAbstractButton::clicked, this, [this] { closeWith({}); });
    m_close = close;
    header->addWidget(close);
    col->addLayout(header);

    // Passing the address of m_frame lets onFrame() replace the picture by assigning the member
    // and asking for a repaint.
    m_picture = new CameraPicture(&m_frame, this);
    m_placeholder = new QLabel(QStringLiteral("Starting camera…"), m_picture);
    m_placeholder->setObjectName(QStringLiteral("scannerPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    setTextColour(m_placeholder, QColor(Qt::white));
    auto* pictureLayout = new QVBoxLayout(m_picture);
    pictureLayout->addWidget(m_placeholder);
    col->addWidget(m_picture, 1);

    auto* cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Outlined,
                                 KitButton::Tone::Primary, this);
    cancel->setObjectName(QStringLiteral("scannerCancel"));
    cancel->setAction([this] { closeWith({}); });
    m_cancel = cancel;
    col->addWidget(cancel);

    // The camera lives as long as the dialog; it stops when the dialog goes.
    m_camera = platform::codeScanner().openCamera(this);
    connect(m_camera, &CameraFrames::frame, this, &BarcodeScannerDialog::onFrame);
    connect(m_camera, &CameraFrames::failed, this, [this](const QString&) {
        // No code can come: the dialog stays until the cashier closes it.
        m_placeholder->setText(QStringLiteral("No camera available"));
        m_placeholder->show();
    });
    // Started only after both signals are connected, so that neither an early frame nor an early
    // failure is missed.
    m_camera->start();
}

BarcodeScannerDialog::~BarcodeScannerDialog()
{
    // m_camera is a QPointer, so it reads as null if the camera object was destroyed before the
    // dialog.
    if (m_camera) {
        m_camera->stop();
    }
}

QString BarcodeScannerDialog::placeholderText() const
{
    // isHidden() reports an explicit hide, unlike isVisible(), so the text is also returned while
    // the dialog itself is not on screen yet.
    return m_placeholder->isHidden() ? QString() : m_placeholder->text();
}

void BarcodeScannerDialog::onFrame(const QImage& image)
{
    // A frame may still be delivered after the code was taken; it must not replace the last
    // picture or be decoded again.
    if (m_taken) {
        return;
    }
    m_frame = image;
    m_placeholder->hide();
    m_picture->update();
    // Errors of the reader are ignored: a picture without a code simply yields none.
    onDetect(readCodes(image));
}

void BarcodeScannerDialog::onDetect(const QList<ScannedCode>& codes)
{
    if (m_taken || codes.isEmpty()) {
        return;
    }
    const ScannedCode& first = codes.first();
    if (!first.rawValue || first.rawValue->isEmpty()) {
        return; // a code without text: go on scanning
    }
    // Set before the camera stops and the route closes, so that a detection arriving during either
    // step cannot close the dialog a second time.
    m_taken = true;
    if (m_camera) {
        m_camera->stop();
    }
    closeWith(*first.rawValue);
}

void BarcodeScannerDialog::closeWith(const QVariant& value)
{
    // Outside a modal route there is nothing to close and the value is dropped.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

QRect BarcodeScannerDialog::placeIn(const QSize& area)
{
    // 400 high, as wide as the window allows with 16 on each side.
    const int w = std::max(0, area.width() - 32);
    // An area of 1024x768 gives a 992x400 dialog at (16, 184); one of 300x200 gives 268x168 at
    // (16, 16). The clamp to zero keeps sizes from going negative in an area under 32.
    const int h = std::min(400, std::max(0, area.height() - 32));
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

std::optional<OverlayShadow> BarcodeScannerDialog::frameShadow() const
{
    return OverlayShadow{QColor(0, 0, 0, 60), QPointF(0, 8), 24, 16};
}

void BarcodeScannerDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeApplier::current().dialogBackground());
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

QCoro::Task<QString> BarcodeScannerHelper::scanBarcode(QWidget* context)
{
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer) {
        co_return QStringLiteral("-1");
    }
    ModalOptions options;
    options.dismissible = true;
    RouteAwaiter result = layer->push(new BarcodeScannerDialog, options)->result();
    const QVariant v = co_await result;
    // Only a non-empty string counts as a code. Closing by button delivers an invalid variant,
    // which fails the type check.
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty()) {
        co_return QStringLiteral("-1");
    }
    const QString code = v.toString();
    co_return code;
}
