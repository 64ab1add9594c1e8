#pragma once
// The one frame of every dialog: the magenta title, the body that scrolls
// between it and the action row, and the action row aligned to the right
// (stacked, one action under the other, when they do not fit side by side).
// Width at most 500; height at most min(window height - 64, 680), otherwise
// only as tall as the content.
#include "app/dialog_model.h"
#include "ui/dialog_component_widget.h"

#include <QList>
#include <QWidget>

class QScrollArea;

namespace lumora {

int dialogFrameWidth(int windowWidth);
int dialogFrameHeightLimit(int windowHeight);

class DialogFrame : public QWidget {
    Q_OBJECT
public:
    DialogFrame(const LumoraDialog& dialog, HapticRunner withHaptic, QWidget* parent = nullptr);

    // Replaces the content (the old widgets go once the current event is done).
    void setDialog(const LumoraDialog& dialog);
    const QString& title() const { return m_title; }
    // The frame's height at this width without a limit.
    int naturalHeight(int width) const;
    // Sizes the frame for a window of this size and returns its size.
    QSize fitTo(QSize window);

    QScrollArea* bodyArea() const { return m_bodyArea; }
    // Scrolls the body so that this widget inside it is fully in view.
    void ensureVisible(QWidget* widget);
    const QList<QWidget*>& bodyWidgets() const { return m_body; }
    const QList<QWidget*>& actionWidgets() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();
    int titleHeight(int width) const;
    int bodyHeight(int innerWidth) const;
    // Where the actions go in a row `width` wide, and the height they need.
    QList<QRect> actionPlaces(int width, int* height = nullptr) const;

    HapticRunner m_withHaptic;
    QString m_title;
    QScrollArea* m_bodyArea;
    QWidget* m_bodyContent;
    QWidget* m_actionRow;
    QList<QWidget*> m_body;
    QList<QWidget*> m_actions;
};

} // namespace lumora
