#include "app/status_texts.h"
#include "engine/engine_failures.h"
#include "platform/failure.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace std::chrono;

TEST(ConnectionStageTiming, ValueAndReportLine)
{
    struct Case { microseconds elapsed; QString value; };
    // Below one second the value is cut to whole milliseconds, so 999,900 microseconds stay at
    // 999. From one second on it is rounded to one decimal: 1250 ms become 1.3 and 59,999 ms
    // become 60.0. Longer times stay in seconds and are not split into minutes.
    const Case cases[] = {
        {microseconds(0), "0 мс"},
        {microseconds(999900), "999 мс"},
        {milliseconds(1000), "1.0 с"},
        {milliseconds(1234), "1.2 с"},
        {milliseconds(1250), "1.3 с"},
        {milliseconds(1949), "1.9 с"},
        {milliseconds(59999), "60.0 с"},
        {milliseconds(125000), "125.0 с"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((ConnectionStageTiming{"s", c.elapsed}.value()), c.value);
    EXPECT_EQ((ConnectionStageTiming{"проверка доступа", milliseconds(12)}.reportLine()), "проверка доступа: 12 мс");
}

TEST(StatusTexts, TitleAndSubtitleFirstRuleWins)
{
    HomeFields f;
    EXPECT_EQ(statusTitle(f), "Доступ не активен");
    EXPECT_EQ(statusSubtitle(f), "Активируйте 3 дня бесплатно, выберите тариф или введите код, если доступ уже куплен в Telegram.");
    f.accessActive = true;
    EXPECT_EQ(statusTitle(f), "Доступ активен");
    EXPECT_EQ(statusSubtitle(f), "Нажмите Подключить");
    f.vpnStatus = status::error;
    f.lastError = "DE-Reality: sing-box check failed";
    EXPECT_EQ(statusTitle(f), "Ошибка подключения");
    EXPECT_EQ(statusSubtitle(f), "VPN-клиент не запустился");
    f.connecting = true;
    f.connectionStageText = "Подключаем Германию…";
    EXPECT_EQ(statusTitle(f), "Подключаем");
    EXPECT_EQ(statusSubtitle(f), "Подключаем Германию…");
    // A lost tunnel being brought back says so, with the round, whatever node is tried.
    f.reconnecting = true;
    f.reconnectRound = 2;
    EXPECT_EQ(statusTitle(f), "Переподключаем");
    EXPECT_EQ(statusSubtitle(f), "Связь с сервером пропала, попытка 2");
    f.waitingForNetwork = true;
    EXPECT_EQ(statusSubtitle(f), "Нет подключения к интернету");
    f.reconnecting = f.waitingForNetwork = false;
    f.connecting = false;
    f.connected = true;
    f.connectionDuration = "00:01:05";
    EXPECT_EQ(statusTitle(f), "VPN подключён");
    EXPECT_EQ(statusSubtitle(f), "Подключение работает: 00:01:05");
    f.trafficVerified = true;
    EXPECT_EQ(statusSubtitle(f), "Подключение проверено: 00:01:05");
}

TEST(StatusTexts, DiagnosticLastErrorRules)
{
    struct Case { QString lastError, shortText; };
    // A server label before the first colon is cut off if it has 1 to 40 characters and white
    // space or the end follows, and a no-break space counts too. Only one label is removed: "DE:
    // ошибка: TimeoutException: x" keeps "ошибка:", so the exception no longer stands at the start
    // and is not translated. If nothing remains after the label, a general text is used. Known
    // phrases are matched by case, so "TELEGRAM" passes unchanged.
    const Case cases[] = {
        {"", "нет"},
        {"  нет  ", "нет"},
        {"x: sing-box уже запущен", "другой VPN уже запущен"},
        {"Другой VPN уже подключён: WireGuard. Отключите его", "Другой VPN уже подключён: WireGuard. Отключите его"},
        {"нужны права администратора", "запустите Lumora VPN от имени администратора"},
        {"VPN не изменил внешний IP", "VPN не изменил внешний IP"},
        {"DE: Telegram недоступен", "Telegram не отвечает"},
        {"YouTube недоступен", "YouTube не отвечает"},
        {"Wildberries недоступен", "российские сайты не отвечают"},
        {"нет конфига", "VPN-конфигурация недоступна"},
        {"bad config", "VPN-конфигурация недоступна"},
        {"sing-box exited", "VPN-клиент не запустился"},
        {"DE-Reality: Exception: таймаут", "Exception: таймаут"},
        {"DE-Reality:", "ошибка подключения"},
        {": без метки", ": без метки"},
        {QString(41, u'x') + ": сообщение", QString(41, u'x') + ": сообщение"},
        {QString(40, u'x') + ":\u00A0сообщение", "сообщение"},
        {"TELEGRAM", "TELEGRAM"},
        // Our technical failures read as what to do; a quoted short text still wins.
        {"DE-Reality-1: ProcessException: powershell.exe could not be started: execvp: No such file or directory",
         "не удалось запустить системную программу Windows, перезагрузите компьютер и попробуйте снова"},
        {"TimeoutException: PowerShell timed out", "Windows не ответила вовремя, попробуйте ещё раз через минуту"},
        {"FileSystemException: cannot write C:\\Users\\anna\\AppData\\Roaming\\Lumora VPN\\runtime: access denied",
         "не удалось записать файл на диск, проверьте свободное место и перезапустите Lumora VPN"},
        {"DE: ProcessException: sing-box.exe could not be started: missing", "VPN-клиент не запустился"},
        {"DE: ошибка: TimeoutException: x", "ошибка: TimeoutException: x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnosticLastError(c.lastError), c.shortText) << c.lastError.toStdString();
}

TEST(StatusTexts, FriendlyErrorAndTimings)
{
    EXPECT_EQ(friendlyError(LumoraApiException("Сервер недоступен")), "Сервер недоступен");
    // The leading "Exception: " is dropped here, whereas diagnosticLastError keeps it in the table
    // above.
    EXPECT_EQ(friendlyError(std::make_exception_ptr(std::runtime_error("Exception: boom"))), "boom");
    // The path contains a user name, and neither it nor the system's reason may reach the text.
    EXPECT_EQ(friendlyError(FileSystemException("/home/anna/AppData/Roaming/Lumora VPN/runtime", "No space left on device")),
              "не удалось записать файл на диск, проверьте свободное место и перезапустите Lumora VPN");
    EXPECT_EQ(friendlyError(TimeoutException("PowerShell")),
              "Windows не ответила вовремя, попробуйте ещё раз через минуту");
    HomeFields f;
    EXPECT_EQ(connectionTimingsText(f), "нет данных");
    // The stages are joined by a line break, with none after the last one.
    f.stageTimings = {{"a", milliseconds(0)}, {"b", milliseconds(1500)}};
    EXPECT_EQ(connectionTimingsText(f), "a: 0 мс\nb: 1.5 с");
}

TEST(StatusTexts, TrafficFiguresReadAsTheUserExpects)
{
    const QString nbsp(QChar(0x00A0));
    struct Case { qint64 bytes; const char* text; };
    const Case cases[] = {{0, "0 Б"}, {1023, "1023 Б"}, {1024, "1,0 КБ"}, {87040, "85 КБ"},
                          {10188, "9,9 КБ"}, {10230, "10 КБ"}, {1258291, "1,2 МБ"}, {3650722201LL, "3,4 ГБ"}};
    for (const Case& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.text).replace(u' ', nbsp)) << c.bytes;

    HomeFields f;
    f.trafficKnown = true;
    f.downRate = 1258291;
    EXPECT_EQ(trafficText(f), ""); // only while connected
    f.connected = true;
    EXPECT_EQ(trafficText(f).replace(nbsp, " "), "↓ 1,2 МБ/с · ↑ 0 Б/с\nвсего ↓ 0 Б · ↑ 0 Б");
    f.trafficKnown = false; // no counters: nothing made up
    EXPECT_EQ(trafficText(f), "");
}
