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

    StatusPanel* statusPanel() const { return status_; }
    InfoTile* serverTile() const { return server_; }
    InfoTile* accessTile() const { return access_; }
    ConnectButton* connectButton() const { return button_; }
    MiniActionButton* telegramButton() const { return telegram_; }
    MiniActionButton* tariffsButton() const { return tariffs_; }
    MiniActionButton* newsButton() const { return news_; }
    MiniActionButton* supportButton() const { return support_; }
    MiniActionButton* settingsButton() const { return settings_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    ControlColumn column_;
    StatusPanel* status_;
    InfoTile* server_;
    InfoTile* access_;
    ConnectButton* button_;
    MiniActionButton* telegram_;
    MiniActionButton* tariffs_;
    MiniActionButton* news_;
    MiniActionButton* support_;
    MiniActionButton* settings_;
};

} // namespace lumora
