// Settings chapter: the settings dialog and server selector, the hidden
// diagnostics with its report, and the reserve connection link.
#include "app/diagnostics_report.h"
#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "platform/failure.h"
#include "platform/first_answer.h"

#include <QDateTime>

namespace lumora {

namespace {

// The button keeps a raw pointer, so it may only be built for the session whose dialog it goes
// into. That is why each caller makes it inside the builder callback, where the session is known.
NeonTextButton closeButton(DialogSession* session)
{
    return NeonTextButton{QStringLiteral("Закрыть"), false, [session] { session->close(); }};
}

// The dialog's title and body for the fields of this moment.
LumoraDialog diagnosticsDialog(LumoraHomeState& home)
{
    // Reads the fields once and copies the texts into the rows, so later field changes do not
    // reach a dialog that is already built.
    const HomeFields& f = home.fields();
    const QString config = diagnosticConfigTextOf(f);
    const QString lastError = diagnosticLastError(f);
    // Gives a row one of three verdicts: true for the good text, false for the bad one, and no
    // verdict for anything else. For the rights row, adminYes gives true, adminNo gives false, and
    // adminUnknown gives nullopt rather than counting as a failure.
    auto okOf = [](const QString& value, const QString& good, const QString& bad) -> std::optional<bool> {
        if (value == good)
            return true;
        if (value == bad)
            return false;
        return std::nullopt;
    };
    // The copy button can be pressed long after this function has returned, so its closure holds a
    // guard and not the home reference.
    const HomeGuard guarded = home.guard();
    LumoraDialog dialog;
    dialog.title = QStringLiteral("Диагностика");
    dialog.children = {
        DiagnosticRow{QStringLiteral("cloud_done"), QStringLiteral("API"), f.apiStatus,
                      okOf(f.apiStatus, diagnostics_texts::apiAvailable, diagnostics_texts::apiUnavailable)},
        DiagnosticRow{QStringLiteral("verified_user"), QStringLiteral("Доступ"), diagnosticAccessText(f), f.accessActive},
        DiagnosticRow{QStringLiteral("key"), QStringLiteral("Доступ Telegram"),
                      f.appCodeLinked ? diagnostics_texts::linked : diagnostics_texts::notLinked, f.appCodeLinked},
        DiagnosticRow{QStringLiteral("power_settings_new"), QStringLiteral("VPN"), diagnosticVpnText(f), f.connected},
        DiagnosticRow{QStringLiteral("description"), QStringLiteral("Конфигурация VPN"), config,
                      config == diagnostics_texts::configReceived},
        DiagnosticRow{QStringLiteral("admin_panel_settings"), QStringLiteral("Права VPN"), f.adminRightsText,
                      okOf(f.adminRightsText, diagnostics_texts::adminYes, diagnostics_texts::adminNo)},
        DiagnosticRow{QStringLiteral("apps"), QStringLiteral("Версия приложения"), home.appVersionUi(), std::nullopt},
        DiagnosticRow{QStringLiteral("memory"), QStringLiteral("Версия подключения"), f.singBoxVersion, std::nullopt},
        DiagnosticRow{QStringLiteral("auto_awesome"), QStringLiteral("Сервер"), home.selectedServerOption().title,
                      std::nullopt},
        DiagnosticRow{QStringLiteral("public"), QStringLiteral("IP до VPN"), f.ipBeforeVpn, std::nullopt},
        DiagnosticRow{QStringLiteral("public"), QStringLiteral("IP после VPN"), f.ipAfterVpn, std::nullopt},
        DiagnosticTextBlock{QStringLiteral("Проверка трафика"), f.trafficCheckText},
        DiagnosticRow{QStringLiteral("error_outline"), QStringLiteral("Последняя ошибка"), lastError,
                      lastError == home_texts::none},
        DiagnosticTextBlock{QStringLiteral("Тайминги подключения"), connectionTimingsText(f)},
        FullWidthNeonButton{QStringLiteral("content_copy"), QStringLiteral("Скопировать отчёт"),
                            [guarded] {
                                if (!guarded.gone())
                                    guarded->copyDiagnosticsReport();
                            }},
    };
    return dialog;
}

// Opens the diagnostics once the administrator check has answered or timed out.
QCoro::Task<> openDiagnostics(HomeGuard home)
{
    // Waits for the administrator answer first, because the rights row is filled from
    // adminRightsText when the content is built below.
    co_await home->refreshDiagnosticsStatus();
    // The home may have been detached during the wait, so it is checked again before its fields or
    // environment are read.
    if (!home.attached() || !home->environment().dialogs)
        co_return;
    // The content is that of the moment the dialog opens; it is not redrawn.
    const LumoraDialog content = diagnosticsDialog(*home);
    // The prepared content has no actions, because a close button needs a session and that exists
    // only once the callback runs. Each call therefore copies the content and adds a button bound
    // to its own session.
    home->environment().dialogs->show([content](DialogSession& session) {
        LumoraDialog dialog = content;
        dialog.actions = {closeButton(&session)};
        return dialog;
    });
}

} // namespace

void LumoraHomeState::showSettingsDialog()
{
    if (!m_env.dialogs || !attached())
        return;
    const HomeGuard home = guard();
    const auto session = m_env.dialogs->show([home](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Настройки");
        if (home.gone())
            return dialog;
        const HomeFields& f = home->fields();
        // Rows that lead to another dialog close this one first.
        auto thenOpen = [home, session](void (LumoraHomeState::*open)()) -> Action {
            return [home, session, open] {
                session->close();
                if (!home.gone())
                    ((*home).*open)();
            };
        };
        dialog.children = {
            SettingsTile{QStringLiteral("public"), QStringLiteral("Выбор сервера"), home->selectedServerOption().title,
                         thenOpen(&LumoraHomeState::showServerSelector)},
            SettingsTile{QStringLiteral("vpn_key"), QStringLiteral("Резервное подключение"),
                         f.hasVpnConfig ? QStringLiteral("ссылка готова") : QStringLiteral("получить ссылку"),
                         thenOpen(&LumoraHomeState::showReserveConnectionDialog)},
            SettingsTile{QStringLiteral("info"), QStringLiteral("Версия приложения"), home->appVersionUi(),
                         [home] {
                             if (!home.gone())
                                 home->handleVersionTap();
                         }},
            SettingsTile{QStringLiteral("system_update_alt"), QStringLiteral("Проверить обновление"),
                         QStringLiteral("открыть"), thenOpen(&LumoraHomeState::showVersionDialog)},
        };
        // The two switches: a tap flips one and the dialog shows the new position.
        const auto switchTile = [](const QString& title, bool on, const QString& unavailable, Action flip) {
            return SettingsTile{on ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off"), title,
                                unavailable.isEmpty() ? (on ? home_texts::switchOn : home_texts::switchOff) : unavailable,
                                unavailable.isEmpty() ? flip : Action(), false};
        };
        dialog.children.append(switchTile(home_texts::startWithWindows, f.startWithWindows, f.autostartUnavailable,
                                          [home, session] {
                                              if (home.gone())
                                                  return;
                                              home->setStartWithWindows(!home->fields().startWithWindows);
                                              session->rebuild();
                                          }));
        dialog.children.append(switchTile(home_texts::connectOnStart, f.connectOnStart, QString(), [home, session] {
            if (home.gone())
                return;
            home->setConnectOnStart(!home->fields().connectOnStart);
            session->rebuild();
        }));
        if (f.diagnosticsUnlocked)
            dialog.children.append(SettingsTile{QStringLiteral("monitor_heart"), QStringLiteral("Диагностика"),
                                                QStringLiteral("открыть"),
                                                thenOpen(&LumoraHomeState::showTechnicalDiagnosticsDialog)});
        dialog.actions = {closeButton(session)};
        return dialog;
    });
    m_settingsDialog = session.get();
}

void LumoraHomeState::showServerSelector()
{
    if (!m_env.dialogs || !attached())
        return;
    // The rows are built from the server list, with the one whose code equals selectedServerCode
    // marked as chosen. If the home is gone, the dialog has only its title and close button.
    const HomeGuard home = guard();
    m_env.dialogs->show([home](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Выбор сервера");
        if (!home.gone()) {
            for (const ServerOption& option : home->lists().serverOptions) {
                // The option is captured by value, so the row's action does not depend on the
                // server list staying unchanged while the dialog is open.
                dialog.children.append(ServerChoiceRow{
                    option, option.code == home->fields().selectedServerCode, [home, session, option] {
                        session->close();
                        if (home.gone())
                            return;
                        // Code and title change in one update, so the selected server and the name
                        // shown for it cannot come from different options. Saving follows, because
                        // savePreferences reads the values back from the fields.
                        home->update([&](HomeFields& f) {
                            f.selectedServerCode = option.code;
                            f.lastConnectedServer = option.title;
                        });
                        home->savePreferences();
                    }});
            }
        }
        dialog.actions = {closeButton(session)};
        return dialog;
    });
}

// Counts taps on the version tile and unlocks diagnostics at the threshold. With a threshold of N,
// tap N-1 returns early and tap N goes through; later taps still count but stop at the unlocked
// flag.
void LumoraHomeState::handleVersionTap()
{
    if (!attached())
        return;
    update([](HomeFields& f) { f.versionTapCount += 1; });
    if (m_fields.diagnosticsUnlocked || m_fields.versionTapCount < kDiagnosticsUnlockTapCount)
        return;
    update([](HomeFields& f) { f.diagnosticsUnlocked = true; });
    // The settings dialog is closed before the diagnostics dialog is opened, so the two are not
    // stacked.
    if (m_settingsDialog)
        m_settingsDialog->close();
    showSnack(QStringLiteral("Диагностика открыта"));
    showTechnicalDiagnosticsDialog();
}

// Asks the VPN engine about administrator rights and stores only the resulting text.
// openDiagnostics awaits it before building the rows.
QCoro::Task<> LumoraHomeState::refreshDiagnosticsStatus()
{
    const HomeGuard home = guard();
    // No answer within the limit leaves the optional empty, which is shown as adminUnknown. It is
    // kept apart from a false answer, which means the engine did reply that there are no rights.
    const std::optional<bool> admin =
        co_await answerWithin(m_vpnEngine->isAdmin(), m_env.limits.diagnosticsAdminCheck);
    if (!home.attached())
        co_return;
    update([&](HomeFields& f) {
        f.adminRightsText = !admin ? diagnostics_texts::adminUnknown : (*admin ? diagnostics_texts::adminYes : diagnostics_texts::adminNo);
    });
}

void LumoraHomeState::showTechnicalDiagnosticsDialog()
{
    if (!attached())
        return;
    // The task is not awaited: the call returns at the first suspension, and the dialog appears
    // later, when the check has finished. The guard passed in covers the home going away in
    // between.
    openDiagnostics(guard());
}

QString LumoraHomeState::buildDiagnosticsReport() const
{
    // The report is made from the current fields, unlike the open dialog, so a copy taken later
    // can hold newer values than the rows on screen.
    return diagnosticsReport(m_fields, m_lists.serverOptions, SafeFileLogger::directoryPath(),
                             QDateTime::currentDateTime());
}

void LumoraHomeState::copyDiagnosticsReport()
{
    // Without a clipboard nothing is reported as copied, since the message below confirms a real
    // copy.
    if (!m_env.clipboard)
        return;
    m_env.clipboard->setText(buildDiagnosticsReport());
    showSnack(QStringLiteral("Отчёт скопирован"));
}

QString LumoraHomeState::diagnosticConfigText() const
{
    return diagnosticConfigTextOf(m_fields);
}

void LumoraHomeState::showReserveConnectionDialog()
{
    if (!m_env.dialogs || !attached())
        return;
    const HomeGuard home = guard();
    // Taken when the dialog is requested, so the button label stays the same for as long as this
    // dialog is shown. It affects only the label: copyReserveConnection decides for itself whether
    // a link must be fetched.
    const bool hasConfig = m_fields.hasVpnConfig;
    m_env.dialogs->show([home, hasConfig](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Резервное подключение");
        dialog.children = {
            DialogText{QStringLiteral("Основное подключение работает внутри Lumora VPN. Резервная ссылка нужна только "
                                      "для ручного варианта или обращения в поддержку.")},
            FullWidthNeonButton{QStringLiteral("content_copy"),
                                hasConfig ? QStringLiteral("Скопировать ссылку") : QStringLiteral("Получить ссылку"),
                                [home, session] {
                                    session->close();
                                    if (!home.gone())
                                        home->copyReserveConnection();
                                }},
        };
        dialog.actions = {closeButton(session)};
        return dialog;
    });
}

// Copies the stored link, or fetches one when none is stored. The home is marked busy for the
// duration, and the flag is cleared on success and on failure alike, as long as the home still
// exists.
QCoro::Task<> LumoraHomeState::copyReserveConnection()
{
    const HomeGuard home = guard();
    update([](HomeFields& f) { f.busy = true; });
    // Stays empty on success. A failure is kept as text and shown after the try block, once the
    // guard has confirmed that the home is still there.
    std::optional<QString> failure;
    try {
        QString value = m_fields.vpnSubscriptionUrl;
        if (value.isEmpty()) {
            value = co_await fetchVpnConfigValue();
            // The fetch suspends, so members such as m_env may not be touched again until the home
            // is known to exist.
            if (home.gone())
                co_return;
        }
        // Thrown so that a missing clipboard takes the same route as a failed fetch: the catch
        // below turns it into text for the final message.
        if (!m_env.clipboard)
            throw LumoraApiException(QStringLiteral("Буфер обмена недоступен"));
        m_env.clipboard->setText(value);
        showSnack(QStringLiteral("Резервная ссылка скопирована"));
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (home.gone())
        co_return;
    if (failure)
        showSnack(QStringLiteral("Не удалось получить резервное подключение: ") + *failure);
    update([](HomeFields& f) { f.busy = false; });
}

} // namespace lumora
