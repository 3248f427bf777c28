#pragma once

#include <QString>
#include <QWidget>

// The page's Help chip for a help topic. No topics ship yet, so for every key it shows nothing
// and takes no room; the help panels fill it in.
class HelpButton final : public QWidget {
    Q_OBJECT
public:
    explicit HelpButton(const QString& topicKey, bool onDark = false, QWidget* parent = nullptr);

    QString topicKey() const { return m_key; }
    bool isOnDark() const { return m_onDark; }
    // Whether a help topic of that key exists.
    static bool hasTopic(const QString& key);

private:
    QString m_key;
    bool m_onDark;
};
