#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// One running camera: it delivers pictures while started; the code reading is the app's.
class CameraFrames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraFrames() override = default;

    // Starts the camera with the scanner's settings: the back camera where there is one, no
    // torch. A camera that cannot start reports `failed` and delivers nothing.
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void frame(const QImage& image);
    void failed(const QString& reason);
};

// The computer's camera for reading codes.
class CodeScanner {
public:
    virtual ~CodeScanner() = default;
    // A camera owned by `parent`, not started yet.
    virtual CameraFrames* openCamera(QObject* parent) = 0;
};
