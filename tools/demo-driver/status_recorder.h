#pragma once
// Watches the status panel as a person would read it and reports every
// title and subtitle shown, in order.
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace lumora {
class LumoraHome;
class StatusPanel;
}

namespace lumora::demo {

class StatusRecorder : public QObject {
    Q_OBJECT
public:
    explicit StatusRecorder(LumoraHome& home);

    QString title() const;
    QString subtitle() const;
    // Every (title, subtitle) shown, one entry per change, in order.
    const QList<QPair<QString, QString>>& seen() const { return seen_; }
    // Reads the panel now (also done on every state change and a short timer).
    void sample();

private:
    QPointer<LumoraHome> home_;
    QPointer<StatusPanel> panel_;
    QTimer timer_;
    QList<QPair<QString, QString>> seen_;
};

} // namespace lumora::demo
