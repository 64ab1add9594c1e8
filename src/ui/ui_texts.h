/*
 * Holds fixed Russian interface texts as inline QString constants, so that source files including
 * the header share one object per text. QStringLiteral lays the characters out at compile time, so
 * no constant needs a heap allocation to be built.
 */
#pragma once
// The main screen's own texts.
#include <QString>

namespace lumora::ui_texts {

inline const QString appTitle = QStringLiteral("Lumora VPN");
inline const QString headerTitle = QStringLiteral("LUMORA VPN");
inline const QString headerSubtitle = QStringLiteral("приватное подключение");
inline const QString serverLabel = QStringLiteral("Сервер");
inline const QString accessUntilLabel = QStringLiteral("Доступ до");
// These three captions are written in capitals in the literal itself. The tray menu below keeps
// its own mixed-case copies, so a change of wording has to be made in both places.
inline const QString connect = QStringLiteral("ПОДКЛЮЧИТЬ");
inline const QString disconnect = QStringLiteral("ОТКЛЮЧИТЬ");
inline const QString cancel = QStringLiteral("ОТМЕНИТЬ");
inline const QString telegramCode = QStringLiteral("У меня есть доступ в Telegram");
inline const QString tariffs = QStringLiteral("Тарифы");
inline const QString newsChannel = QStringLiteral("Канал Lumora");
inline const QString support = QStringLiteral("Поддержка");
inline const QString settings = QStringLiteral("Настройки");
inline const QString newsChannelFailed = QStringLiteral("Не удалось открыть канал Lumora");
inline const QString supportFailed = QStringLiteral("Не удалось открыть поддержку");

// The notification-area menu.
inline const QString trayConnect = QStringLiteral("Подключить");
inline const QString trayDisconnect = QStringLiteral("Отключить");
inline const QString trayCancel = QStringLiteral("Отменить");
inline const QString trayOpen = QStringLiteral("Открыть Lumora VPN");
inline const QString trayExit = QStringLiteral("Выход");

} // namespace lumora::ui_texts
