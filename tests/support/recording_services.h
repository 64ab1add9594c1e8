#pragma once
// Recording stand-ins for what leaves the machine or reaches the person:
// opened links, the clipboard, haptic clicks and debug output.
#include "platform/platform_services.h"

#include <QCoroNetworkReply>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace lumora::test {

class RecordingUrlOpener : public UrlOpener {
public:
    bool answer = true;
    // Fetches the page as a browser would (the sandbox's payment page starts the activation).
    bool fetchPage = false;
    QList<QUrl> opened;

    QStringList openedTexts() const
    {
        QStringList out;
        for (const QUrl& url : opened)
            out << url.toString();
        return out;
    }

    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        const bool result = answer;
        if (fetchPage) {
            QNetworkAccessManager network;
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
            co_await reply.get();
        }
        co_return result;
    }
};

class RecordingClipboard : public Clipboard {
public:
    QStringList texts;
    void setText(const QString& text) override { texts.append(text); }
};

class CountingHaptics : public Haptics {
public:
    int clicks = 0;
    void selectionClick() override { ++clicks; }
};

class RecordingDebugOutput : public DebugOutput {
public:
    QStringList lines;
    void write(const QString& line) override { lines.append(line); }
    bool contains(const QString& part) const
    {
        for (const QString& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};

} // namespace lumora::test
