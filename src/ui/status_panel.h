#pragma once
// The glass panel with the status title (accent colour, up to 2 lines) and
// the subtitle below it (up to 4 lines). Screen readers are told when either
// changes, except a subtitle whose numbers alone moved (the running time).
#include <QRgb>
#include <QWidget>

namespace lumora {

class StatusPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleMaxLines = 2;
    static constexpr int subtitleMaxLines = 4;
    static constexpr int trafficMaxLines = 2;

    explicit StatusPanel(QWidget* parent = nullptr);
    // Repeated values change nothing.
    void setContent(const QString& title, const QString& subtitle, QRgb accent);
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    // The traffic lines below the subtitle: they change every second, so a
    // screen reader reads them when asked (the panel's value), never unasked.
    void setTraffic(const QString& traffic);
    const QString& traffic() const { return m_traffic; }
    QStringList trafficLines() const;
    QRgb accent() const { return m_accent; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The title and the subtitle as painted at the current width.
    QStringList titleLines() const;
    QStringList subtitleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title, m_subtitle, m_traffic;
    QRgb m_accent = 0;
};

} // namespace lumora
