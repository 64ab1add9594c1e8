/*
 * Each method hands its argument straight to Qt; the clipboard text goes to the ordinary
 * clipboard, not the mouse selection, and debug lines are printed without added quotes.
 */
#include "ui/desktop_services.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>

namespace lumora {

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url) { co_return QDesktopServices::openUrl(url); }

void SystemClipboard::setText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

void QtDebugOutput::write(const QString& line) { qDebug().noquote() << line; }

} // namespace lumora
