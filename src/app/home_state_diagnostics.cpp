// Settings chapter: the settings dialog and server selector, the hidden
// diagnostics with its report, and the reserve connection link.
#include "app/diagnostics_report.h"
#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "platform/failure.h"
#include "platform/latch.h"

#include <QDateTime>

namespace lumora {

namespace {

NeonTextButton closeButton(DialogSession* session)
{
    return NeonTextButton{QStringLiteral("Закрыть"), false, [session] { session->close(); }};
}

// The engine's answer, or none when it failed or did not come within the limit;
// the question keeps running on its own after the limit.
QCoro::Task<std::optional<bool>> answerWithin(QCoro::Task<bool> question, std::chrono::milliseconds limit)
{
    struct Outcome {
        Latch done;
        std::optional<bool> answer;
    };
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<bool> task, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            out->answer = co_await std::move(task);
        } catch (...) {
            out->answer.reset();
        }
        out->done.open();
    }(std::move(question), outcome);
    if (!co_await outcome->done.wait(limit))
        co_return std::nullopt;
    co_return outcome->answer;
}

// The dialog's title and body for the fields of this moment.
LumoraDialog diagnosticsDialog(LumoraHomeState& home)
{
    const HomeFields& f = home.fields();
    const QString config = diagnosticConfigTextOf(f);
    const QString lastError = diagnosticLastError(f);
    auto okOf = [](const QString& value, const QString& good, const QString& bad) -> std::optional<bool> {
        if (value == good)
            return true;
        if (value == bad)
            return false;
        return std::nullopt;
    };
    QPointer<LumoraHomeState> self(&home);
    LumoraDialog dialog;
    dialog.title = QStringLiteral("Диагностика");
    dialog.children = {
        DiagnosticRow{QStringLiteral("cloud_done"), QStringLiteral("API"), f.apiStatus,
                      okOf(f.apiStatus, diagtext::apiAvailable, diagtext::apiUnavailable)},
        DiagnosticRow{QStringLiteral("verified_user"), QStringLiteral("Доступ"), diagnosticAccessText(f), f.accessActive},
        DiagnosticRow{QStringLiteral("key"), QStringLiteral("Доступ Telegram"),
                      f.appCodeLinked ? diagtext::linked : diagtext::notLinked, f.appCodeLinked},
        DiagnosticRow{QStringLiteral("power_settings_new"), QStringLiteral("VPN"), diagnosticVpnText(f), f.connected},
        DiagnosticRow{QStringLiteral("description"), QStringLiteral("Конфигурация VPN"), config,
                      config == diagtext::configReceived},
        DiagnosticRow{QStringLiteral("admin_panel_settings"), QStringLiteral("Права VPN"), f.adminRightsText,
                      okOf(f.adminRightsText, diagtext::adminYes, diagtext::adminNo)},
        DiagnosticRow{QStringLiteral("apps"), QStringLiteral("Версия приложения"), home.appVersionUi(), std::nullopt},
        DiagnosticRow{QStringLiteral("memory"), QStringLiteral("Версия подключения"), f.singBoxVersion, std::nullopt},
        DiagnosticRow{QStringLiteral("auto_awesome"), QStringLiteral("Сервер"), home.selectedServerOption().title,
                      std::nullopt},
        DiagnosticRow{QStringLiteral("public"), QStringLiteral("IP до VPN"), f.ipBeforeVpn, std::nullopt},
        DiagnosticRow{QStringLiteral("public"), QStringLiteral("IP после VPN"), f.ipAfterVpn, std::nullopt},
        DiagnosticTextBlock{QStringLiteral("Проверка трафика"), f.trafficCheckText},
        DiagnosticRow{QStringLiteral("error_outline"), QStringLiteral("Последняя ошибка"), lastError,
                      lastError == texts::none},
        DiagnosticTextBlock{QStringLiteral("Тайминги подключения"), connectionTimingsText(f)},
        FullWidthNeonButton{QStringLiteral("content_copy"), QStringLiteral("Скопировать отчёт"),
                            [self] {
                                if (self)
                                    self->copyDiagnosticsReport();
                            }},
    };
    return dialog;
}

// Opens the diagnostics once the administrator check has answered or timed out.
QCoro::Task<> openDiagnostics(QPointer<LumoraHomeState> home)
{
    co_await home->refreshDiagnosticsStatus();
    if (!home || !home->attached() || !home->environment().dialogs)
        co_return;
    // The content is that of the moment the dialog opens; it is not redrawn.
    const LumoraDialog content = diagnosticsDialog(*home);
    home->environment().dialogs->show([content](DialogSession& session) {
        LumoraDialog dialog = content;
        dialog.actions = {closeButton(&session)};
        return dialog;
    });
}

} // namespace

void LumoraHomeState::showSettingsDialog()
{
    if (!m_env.dialogs || m_detached)
        return;
    QPointer<LumoraHomeState> self(this);
    const auto session = m_env.dialogs->show([self](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Настройки");
        if (!self)
            return dialog;
        const HomeFields& f = self->fields();
        // Rows that lead to another dialog close this one first.
        auto thenOpen = [self, session](void (LumoraHomeState::*open)()) -> Action {
            return [self, session, open] {
                session->close();
                if (self)
                    (self.data()->*open)();
            };
        };
        dialog.children = {
            SettingsTile{QStringLiteral("public"), QStringLiteral("Выбор сервера"), self->selectedServerOption().title,
                         thenOpen(&LumoraHomeState::showServerSelector)},
            SettingsTile{QStringLiteral("vpn_key"), QStringLiteral("Резервное подключение"),
                         f.hasVpnConfig ? QStringLiteral("ссылка готова") : QStringLiteral("получить ссылку"),
                         thenOpen(&LumoraHomeState::showReserveConnectionDialog)},
            SettingsTile{QStringLiteral("info"), QStringLiteral("Версия приложения"), self->appVersionUi(),
                         [self] {
                             if (self)
                                 self->handleVersionTap();
                         }},
            SettingsTile{QStringLiteral("system_update_alt"), QStringLiteral("Проверить обновление"),
                         QStringLiteral("открыть"), thenOpen(&LumoraHomeState::showVersionDialog)},
        };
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
    if (!m_env.dialogs || m_detached)
        return;
    QPointer<LumoraHomeState> self(this);
    m_env.dialogs->show([self](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Выбор сервера");
        if (self) {
            for (const ServerOption& option : self->lists().serverOptions) {
                dialog.children.append(ServerChoiceRow{
                    option, option.code == self->fields().selectedServerCode, [self, session, option] {
                        session->close();
                        if (!self)
                            return;
                        self->update([&](HomeFields& f) {
                            f.selectedServerCode = option.code;
                            f.lastConnectedServer = option.title;
                        });
                        self->savePreferences();
                    }});
            }
        }
        dialog.actions = {closeButton(session)};
        return dialog;
    });
}

void LumoraHomeState::handleVersionTap()
{
    if (m_detached)
        return;
    update([](HomeFields& f) { f.versionTapCount += 1; });
    if (m_fields.diagnosticsUnlocked || m_fields.versionTapCount < kDiagnosticsUnlockTapCount)
        return;
    update([](HomeFields& f) { f.diagnosticsUnlocked = true; });
    if (m_settingsDialog)
        m_settingsDialog->close();
    showSnack(QStringLiteral("Диагностика открыта"));
    showTechnicalDiagnosticsDialog();
}

QCoro::Task<> LumoraHomeState::refreshDiagnosticsStatus()
{
    QPointer<LumoraHomeState> self(this);
    const std::optional<bool> admin =
        co_await answerWithin(m_vpnEngine->isAdmin(), m_env.limits.diagnosticsAdminCheck);
    if (!self || !self->attached())
        co_return;
    update([&](HomeFields& f) {
        f.adminRightsText = !admin ? diagtext::adminUnknown : (*admin ? diagtext::adminYes : diagtext::adminNo);
    });
}

void LumoraHomeState::showTechnicalDiagnosticsDialog()
{
    if (m_detached)
        return;
    openDiagnostics(QPointer<LumoraHomeState>(this));
}

QString LumoraHomeState::buildDiagnosticsReport() const
{
    return diagnosticsReport(m_fields, m_lists.serverOptions, SafeFileLogger::directoryPath(),
                             QDateTime::currentDateTime());
}

void LumoraHomeState::copyDiagnosticsReport()
{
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
    if (!m_env.dialogs || m_detached)
        return;
    QPointer<LumoraHomeState> self(this);
    const bool hasConfig = m_fields.hasVpnConfig;
    m_env.dialogs->show([self, hasConfig](DialogSession& s) {
        DialogSession* session = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Резервное подключение");
        dialog.children = {
            DialogText{QStringLiteral("Основное подключение работает внутри Lumora VPN. Резервная ссылка нужна только "
                                      "для ручного варианта или обращения в поддержку.")},
            FullWidthNeonButton{QStringLiteral("content_copy"),
                                hasConfig ? QStringLiteral("Скопировать ссылку") : QStringLiteral("Получить ссылку"),
                                [self, session] {
                                    session->close();
                                    if (self)
                                        self->copyReserveConnection();
                                }},
        };
        dialog.actions = {closeButton(session)};
        return dialog;
    });
}

QCoro::Task<> LumoraHomeState::copyReserveConnection()
{
    QPointer<LumoraHomeState> self(this);
    update([](HomeFields& f) { f.busy = true; });
    std::optional<QString> failure;
    try {
        QString value = m_fields.vpnSubscriptionUrl;
        if (value.isEmpty()) {
            value = co_await fetchVpnConfigValue();
            if (!self)
                co_return;
        }
        if (!m_env.clipboard)
            throw LumoraApiException(QStringLiteral("Буфер обмена недоступен"));
        m_env.clipboard->setText(value);
        showSnack(QStringLiteral("Резервная ссылка скопирована"));
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        showSnack(QStringLiteral("Не удалось получить резервное подключение: ") + *failure);
    update([](HomeFields& f) { f.busy = false; });
}

} // namespace lumora
