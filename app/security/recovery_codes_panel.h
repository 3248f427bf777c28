#pragma once

#include <QStringList>
#include <QWidget>

// New recovery codes, shown once: each in its own tile, with "Copy". The codes are kept by
// nothing else; they go with the panel.
class RecoveryCodesPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryCodesPanel(QStringList codes, QWidget* parent = nullptr);

    static const QString kIntro;

private:
    QStringList m_codes;
};
