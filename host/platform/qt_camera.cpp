/*
 * Delivers camera pictures as QImage objects. The first start() builds the camera, sink and
 * capture session; each frame reaching the sink passes a time gate, is converted and goes out
 * through frame(). stop() only halts the camera, so a later start() resumes with the same objects
 * and the same chosen device.
 */
#include "platform/qt_platform.h"

#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Pictures are handed on at most this often: reading codes needs no more.
constexpr qint64 kFrameIntervalMs = 150;

class QtCameraFrames final : public CameraFrames {
public:
    explicit QtCameraFrames(QObject* parent) : CameraFrames(parent) {}

    void start() override
    {
        if (m_camera) {
            m_camera->start();
            return;
        }
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            emit failed(QStringLiteral("No camera"));
            return;
        }
        // The first back-facing camera wins over the system default; when none reports that
        // position, the default stays.
        QCameraDevice chosen = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& d : inputs) {
            if (d.position() == QCameraDevice::BackFace) {
                chosen = d;
                break;
            }
        }
        m_camera = new QCamera(chosen, this);
        m_sink = new QVideoSink(this);
        m_session = new QMediaCaptureSession(this);
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        connect(m_camera, &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString& text) { emit failed(text); });
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            // The gate comes before toImage(), so dropped frames cost no conversion. With a frame
            // every 33 ms and one passed at 0, those at 33, 66, 99 and 132 are dropped and the one
            // at 165 passes.
            if (m_since.isValid() && m_since.elapsed() < kFrameIntervalMs) {
                return;
            }
            // Restarted before the conversion, so a frame that yields a null image still uses up
            // its interval.
            m_since.restart();
            const QImage image = f.toImage();
            if (!image.isNull()) {
                emit frame(image);
            }
        });
        m_since.invalidate();
        m_camera->start();
    }

    void stop() override
    {
        if (m_camera) {
            m_camera->stop();
        }
    }

private:
    QCamera* m_camera = nullptr;
    QVideoSink* m_sink = nullptr;
    QMediaCaptureSession* m_session = nullptr;
    QElapsedTimer m_since;
};

} // namespace

CameraFrames* QtCodeScanner::openCamera(QObject* parent)
{
    return new QtCameraFrames(parent);
}
