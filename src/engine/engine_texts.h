/*
 * Holds the Russian texts for the engine's failures, followed by the names of the stages a
 * connection passes through. They are inline constants, so all sources that include them share one
 * object each. Some are whole messages and others are prefixes to which a detail is added.
 */
#pragma once
// The engine's user-facing messages; the controller recognises fixed pieces of them.
#include <QString>

namespace lumora::engine_texts {

inline const QString notAdministrator = QStringLiteral("Запустите Lumora VPN от имени администратора для системного TUN");
inline const QString foreignSingBox = QStringLiteral("Другой sing-box уже запущен. Отключите другой VPN перед подключением.");
inline const QString singBoxMissing = QStringLiteral("sing-box.exe не найден в сборке Lumora");
inline const QString checkUnfinished = QStringLiteral("Локальная проверка VPN-службы не завершилась");
// The trailing space belongs to the prefix, so the detail can be appended directly.
inline const QString checkFailedPrefix = QStringLiteral("sing-box config check failed: ");
// Says that the check did not finish, which leaves the state of the tunnel open; the next message
// says that the tunnel did not come up.
inline const QString readinessUnfinished = QStringLiteral("VPN-служба запущена, но проверка сетевого туннеля не завершилась");
inline const QString tunnelNotUp = QStringLiteral("VPN-служба запущена, но сетевой туннель не поднялся");
inline const QString exitedPrefix = QStringLiteral("sing-box завершился: ");
// Complete in itself, unlike the prefix above, which needs a detail after it.
inline const QString exitedAtOnce = QStringLiteral("sing-box завершился сразу после запуска");
// Not "конфигурация": the controller would read that as a bad configuration from the service.
inline const QString diskFull = QStringLiteral("Недостаточно места на диске: файл подключения не записан");
// The general case of a failed write, where the message above names a full disk as the cause.
inline const QString fileNotWritten = QStringLiteral("Не удалось записать файл подключения на диск");

namespace stage {
// The names run from the check of rights to the finished tunnel, in the order of the steps they
// describe.
inline const QString rights = QStringLiteral("проверка прав VPN");
inline const QString running = QStringLiteral("проверка запущенных подключений");
inline const QString cleanup = QStringLiteral("очистка старого подключения");
inline const QString writeConfig = QStringLiteral("запись конфигурации");
inline const QString checkConfig = QStringLiteral("проверка конфигурации");
inline const QString launch = QStringLiteral("запуск подключения");
inline const QString waitInterface = QStringLiteral("ожидание сетевого интерфейса");
// Claims only that the tunnel is ready for the traffic check, not that traffic already passes.
inline const QString ready = QStringLiteral("туннель готов к проверке трафика");
} // namespace stage

} // namespace lumora::engine_texts
