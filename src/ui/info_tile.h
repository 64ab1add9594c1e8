#pragma once
// A small glass tile: an icon, then a label above a value (up to 2 lines).
#include "ui/material_icon.h"

#include <QWidget>

namespace lumora {

class InfoTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int valueMaxLines = 2;

    InfoTile(QString icon, QString label, QWidget* parent = nullptr);
    void setValue(const QString& value);
    const QString& value() const { return m_value; }
    QStringList valueLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether label and value show whole at this width (no word split, nothing cut).
    bool fitsWidth(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textWidth(int width) const;

    QString m_icon, m_label, m_value;
    IconImage m_iconImage;
};

} // namespace lumora
