#pragma once
// The two centred header lines: the product name large, the tagline below.
#include <QWidget>

namespace lumora {

class AppHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumora
