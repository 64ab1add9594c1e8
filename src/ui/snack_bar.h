#pragma once
// The floating message bar: dark, above the bottom edge, one message at a
// time (a new one replaces the old), closing by itself after a few seconds.
// Every message is announced to screen readers as an alert.
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace lumora {

class SnackBar : public QWidget {
    Q_OBJECT
public:
    explicit SnackBar(QWidget* host);

    // Shows the text at once, replacing whatever is shown; an empty text dismisses.
    void showMessage(const QString& text);
    void dismiss();
    const QString& text() const { return m_text; }
    bool isShowing() const { return isVisible(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_host;
    QString m_text;
    QTimer m_timer;
};

} // namespace lumora
