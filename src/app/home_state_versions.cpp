// Versions chapter: the installed and engine versions, the automatic update
// check, and the update and version dialogs.
#include "app/diagnostics_report.h"
#include "app/lumora_home_state.h"
#include "app/preference_keys.h"
#include "platform/app_paths.h"
#include "platform/failure.h"

#include <QDateTime>
#include <QFile>

namespace lumora {

namespace {

// Both dialogs hand this text to openExternal, which shows it as a message when the download
// address cannot be opened.
const QString kUpdateOpenFailed = QStringLiteral("Не удалось открыть обновление");
const QString kCheckUpdateLabel = QStringLiteral("Проверить обновление");

// Local time as ISO-8601 without a zone designator, as the log's time stamps.
QString localTimestamp(const QDateTime& local)
{
    // The text carries no offset, so parseLocalTimestamp reads it back as local time; a changed
    // time zone between two runs shifts the measured interval.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseLocalTimestamp(const QString& text)
{
    // Empty or malformed text gives no value, which checkForUpdates treats as never having
    // checked.
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// The version dialog's own values, alive while the dialog is open.
struct VersionDialogState {
    // Blocks a second check while one runs, and selects which check button the dialog builder
    // adds.
    bool checking = false;
    QString resultText = QStringLiteral("Нажмите «Проверить обновление»");
    // Set only when the service offers a newer version; its presence adds the version row and the
    // download button.
    std::optional<AppUpdateInfo> foundUpdate;
};

bool isOpen(const QPointer<DialogSession>& dialog)
{
    // The pointer turns null once the session is destroyed, so a closed and a destroyed dialog
    // both answer false.
    return dialog && dialog->isOpen();
}

void rebuild(const QPointer<DialogSession>& dialog)
{
    if (dialog)
        dialog->rebuild();
}

// The manual check of the version dialog; its result is dropped when the
// dialog was closed meanwhile.
QCoro::Task<> checkNow(HomeGuard home, std::shared_ptr<VersionDialogState> state,
                       QPointer<DialogSession> dialog)
{
    if (state->checking)
        co_return;
    // The state changes and the dialog is rebuilt before the first wait, so the progress text
    // shows at once and an update found earlier loses its download button.
    state->checking = true;
    state->resultText = QStringLiteral("Проверяем обновление…");
    state->foundUpdate.reset();
    rebuild(dialog);

    // The outcome stays in locals until the dialog is known to be open; the state is written only
    // after that.
    bool failed = false;
    AppVersion installed;
    std::optional<AppUpdateInfo> manifest;
    try {
        if (home.gone())
            co_return;
        installed = co_await home->appVersionFuture();
        // The home state may be destroyed during the wait, and api() would then be reached through
        // a null pointer.
        if (home.gone())
            co_return;
        manifest = co_await home->api().fetchWindowsUpdateInfo();
    } catch (...) {
        failed = true;
    }
    if (!isOpen(dialog))
        co_return;
    if (failed) {
        state->resultText = QStringLiteral("Не удалось проверить обновление. VPN продолжит работать");
    } else if (manifest && manifest->offersUpdateOver(installed)) {
        state->foundUpdate = manifest;
        state->resultText = QStringLiteral("Доступна версия ") + manifest->displayVersion();
    } else {
        state->resultText = QStringLiteral("Установлена актуальная версия");
    }
    // Cleared before the rebuild, because the builder reads it to bring back the working check
    // button.
    state->checking = false;
    rebuild(dialog);
}

} // namespace

QCoro::Task<> LumoraHomeState::loadAppVersion()
{
    const HomeGuard home = guard();
    const AppVersion version = co_await appVersionFuture();
    if (!home.attached())
        co_return;
    // The field is stored before logging, since appVersionValue() formats the field and not the
    // local value.
    update([&](HomeFields& f) { f.appVersion = version; });
    // Support reads from the log which build wrote it.
    logVpn(QStringLiteral("application version ") + appVersionValue());
}

QCoro::Task<> LumoraHomeState::loadSingBoxVersion()
{
    // No value means the file could not be opened or is not JSON, and the unknown text is shown.
    // An empty string means JSON without a usable version, and the field stays as it was.
    std::optional<QString> version;
    QFile file(packagedAssetPath(QStringLiteral("third_party/sing-box/sing-box-version.json")));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The last argument turns exceptions off: malformed text yields a discarded value, tested
        // next.
        const Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!document.is_discarded())
            version = document.is_object() ? memberText(document, "version").trimmed() : QString();
    }
    if (!attached())
        co_return;
    if (!version) {
        update([](HomeFields& f) { f.singBoxVersion = home_texts::unknownVersion; });
        co_return;
    }
    if (version->isEmpty())
        co_return;
    update([&](HomeFields& f) { f.singBoxVersion = *version; });
}

QString LumoraHomeState::appVersionUi() const
{
    return appVersionUiText(m_fields.appVersion);
}

// Reads the field, so until loadAppVersion has stored the version this formats the field's initial
// value.
QString LumoraHomeState::appVersionValue() const
{
    return appVersionValueText(m_fields.appVersion);
}

QCoro::Task<> LumoraHomeState::checkForUpdates()
{
    // The flag is set before the first wait, so a second call during that wait ends here. It stays
    // set when the check fails.
    if (m_fields.updateCheckStarted || m_fields.updateAvailable)
        co_return;
    // At most once per start of the application.
    update([](HomeFields& f) { f.updateCheckStarted = true; });
    const HomeGuard home = guard();

    const AppVersion installed = co_await appVersionFuture();
    // Without a known installed version there is nothing to compare, so no request is sent and no
    // check time is stored.
    if (home.gone() || !installed.isKnown())
        co_return;

    // Taken before the request and stored after it, so the interval counts from the start of the
    // check.
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<QDateTime> lastCheck;
    // Without preferences, or with an unreadable time, lastCheck stays empty and the check goes
    // ahead.
    if (m_prefs)
        if (const auto stored = m_prefs->readText(key::lastUpdateCheck))
            lastCheck = parseLocalTimestamp(*stored);
    // With an interval of 24 hours this is 86400000. A check two hours ago gives 7200000 and one
    // stamped an hour ahead gives -3600000; both are smaller, so both end the operation.
    const qint64 intervalMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_env.limits.updateCheckInterval).count();
    // Less than a day ago, or in the future: not yet.
    if (lastCheck && lastCheck->msecsTo(now) < intervalMs)
        co_return;

    std::optional<AppUpdateInfo> manifest;
    try {
        manifest = co_await m_api->fetchWindowsUpdateInfo();
    } catch (...) {
        co_return; // the next start tries again
    }
    if (home.gone())
        co_return;
    // Any answer counts as a check, even one without an update; a thrown request never gets here
    // and leaves the old time. A detached state still stores the time, while the dialog below
    // needs an attached one.
    if (m_prefs) {
        m_prefs->writeText(key::lastUpdateCheck, localTimestamp(now));
        flushPreferences(*m_prefs);
    }
    if (!attached() || !manifest || !manifest->offersUpdateOver(installed))
        co_return;
    update([](HomeFields& f) { f.updateAvailable = true; });
    showUpdateDialog(*manifest);
}

void LumoraHomeState::showUpdateDialog(const AppUpdateInfo& info)
{
    if (!m_env.dialogs || !attached())
        return;
    const HomeGuard home = guard();
    // The details are captured by value because the caller's object is a local of checkForUpdates,
    // which ends right after this call.
    m_env.dialogs->show([home, info](DialogSession& session) {
        DialogSession* dialogSession = &session;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Доступна новая версия Lumora VPN");
        dialog.children.append(DialogLine{QStringLiteral("Текущая версия"), !home.gone() ? home->appVersionUi() : home_texts::unknownVersion});
        dialog.children.append(DialogLine{QStringLiteral("Новая версия"), info.displayVersion()});
        if (const QString size = info.displaySize(); !size.isEmpty())
            dialog.children.append(DialogLine{QStringLiteral("Размер"), size});
        if (!info.notes.isEmpty()) {
            // At most three notes are shown, one per line: five notes give the first three, two
            // give both.
            QStringList shown;
            for (const QString& note : info.notes.mid(0, 3))
                shown.append(QStringLiteral("- ") + note);
            dialog.children.append(DiagnosticTextBlock{QStringLiteral("Что изменилось"), shown.join(u'\n')});
        }
        if (!info.sha256.isEmpty())
            dialog.children.append(DialogLine{QStringLiteral("Контрольная сумма"), info.sha256});
        dialog.actions.append(
            NeonTextButton{QStringLiteral("Напомнить позже"), false, [dialogSession] { dialogSession->close(); }});
        const QString url = info.downloadUrl;
        dialog.actions.append(NeonTextButton{QStringLiteral("Обновить сейчас"), true, [home, dialogSession, url] {
                                                 dialogSession->close();
                                                 // A destroyed state is the only case to exclude
                                                 // here; openExternal leaves out its message by
                                                 // itself when the state is detached.
                                                 if (!home.gone())
                                                     home->openExternal(url, kUpdateOpenFailed);
                                             }});
        return dialog;
    });
}

void LumoraHomeState::showVersionDialog()
{
    if (!m_env.dialogs || !attached())
        return;
    const HomeGuard home = guard();
    // Shared by the builder and a running checkNow, so the values survive each rebuild and stay
    // valid for a check that ends after the dialog has closed.
    auto state = std::make_shared<VersionDialogState>();
    // Runs again on a rebuild and derives the whole dialog from the state, so a change to the
    // state shows only after rebuild().
    m_env.dialogs->show([home, state](DialogSession& session) {
        DialogSession* dialogSession = &session;
        // A check may outlast the session, so checkNow gets this pointer, which becomes null,
        // instead of the raw one the buttons use.
        const QPointer<DialogSession> shown(&session);
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Версия приложения");
        dialog.children.append(
            DialogLine{QStringLiteral("Текущая версия"), !home.gone() ? home->appVersionUi() : home_texts::unknownVersion});
        dialog.children.append(DiagnosticTextBlock{QStringLiteral("Результат"), state->resultText});
        if (state->foundUpdate)
            dialog.children.append(DialogLine{QStringLiteral("Новая версия"), state->foundUpdate->displayVersion()});
        dialog.actions.append(
            NeonTextButton{QStringLiteral("Закрыть"), false, [dialogSession] { dialogSession->close(); }});
        if (state->checking) {
            // Keeps its enabled look while a check runs, and does nothing.
            dialog.actions.append(NeonTextButton{QStringLiteral("Проверяем…"), true, [] {}});
        } else {
            dialog.actions.append(NeonTextButton{kCheckUpdateLabel, true, [home, state, shown] {
                                                     checkNow(home, state, shown);
                                                 }});
        }
        if (state->foundUpdate) {
            // Copied out, because a new check resets foundUpdate.
            const QString url = state->foundUpdate->downloadUrl;
            dialog.actions.append(NeonTextButton{QStringLiteral("Скачать обновление"), true, [home, dialogSession, url] {
                                                     dialogSession->close();
                                                     if (!home.gone())
                                                         home->openExternal(url, kUpdateOpenFailed);
                                                 }});
        }
        return dialog;
    });
}

} // namespace lumora
