#pragma once
// The column beside (or below) the globe: status panel, the two info tiles,
// the connect button and the action buttons, every child at full width and
// the whole vertically centred. The widget is larger than the column by the
// connect button's glow room on every side.
#include "ui/main_content.h"

#include <QWidget>

namespace lumora {

class StatusPanel;
class InfoTile;
class ConnectButton;
class MiniActionButton;

class ControlColumnView : public QWidget {
    Q_OBJECT
public:
    explicit ControlColumnView(QWidget* parent = nullptr);

    // Applies a new description; returns true when the column's height may have changed.
    bool setColumn(const ControlColumn& column);
    void setPulse(double pulseValue);
    // Height of the column itself (without the glow room) at this width.
    double columnHeight(double width) const;
    // Places the column's own rect (without the glow room) inside the parent.
    void placeColumn(const QRectF& column);

    StatusPanel* statusPanel() const { return m_status; }
    InfoTile* serverTile() const { return m_server; }
    InfoTile* accessTile() const { return m_access; }
    ConnectButton* connectButton() const { return m_button; }
    MiniActionButton* telegramButton() const { return m_telegram; }
    MiniActionButton* tariffsButton() const { return m_tariffs; }
    MiniActionButton* newsButton() const { return m_news; }
    MiniActionButton* supportButton() const { return m_support; }
    MiniActionButton* settingsButton() const { return m_settings; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    ControlColumn m_column;
    StatusPanel* m_status;
    InfoTile* m_server;
    InfoTile* m_access;
    ConnectButton* m_button;
    MiniActionButton* m_telegram;
    MiniActionButton* m_tariffs;
    MiniActionButton* m_news;
    MiniActionButton* m_support;
    MiniActionButton* m_settings;
};

} // namespace lumora
