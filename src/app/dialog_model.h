#pragma once
// Dialogs are data: a LumoraDialog value built by a function of the home-state
// fields, with rows that carry their handlers. Presenters show them.
#include "api/tariff_plan.h"
#include "config/server_catalogue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lumora {

using Action = std::function<void()>;

struct DialogLine {
    QString label;
    QString value;
};
struct NeonTextButton {
    QString label;
    bool primary = false;
    Action onPressed; // empty: shown disabled
};
struct FullWidthNeonButton {
    QString icon; // Material icon name, rounded style ("payments", "content_copy")
    QString label;
    Action onTap;
};
struct SettingsTile {
    QString icon;
    QString title;
    QString subtitle;
    Action onTap;
    // A row that opens something shows an arrow; a switch flips in place and shows none.
    bool leadsOn = true;
};
struct DiagnosticRow {
    QString icon;
    QString label;
    QString value;
    std::optional<bool> ok;
};
struct DiagnosticTextBlock {
    QString label;
    QString text;
};
struct TariffRow {
    TariffPlan plan;
    Action onTap;
};
struct ServerChoiceRow {
    ServerOption option;
    bool selected = false;
    Action onTap;
};
// A paragraph of dimmed white text.
struct DialogText {
    QString text;
};
// A single-line text entry; the text lives as long as the dialog is open.
struct DialogTextField {
    QString hint;
    std::shared_ptr<QString> text;
    bool autofocus = true;
};

using DialogComponent = std::variant<DialogLine, NeonTextButton, FullWidthNeonButton, SettingsTile, DiagnosticRow,
                                     DiagnosticTextBlock, TariffRow, ServerChoiceRow, DialogTextField, DialogText>;

struct LumoraDialog {
    QString title;
    QList<DialogComponent> children;
    QList<DialogComponent> actions;
};

// Whether a tap on this component runs a selection haptic first.
bool componentTapUsesHaptic(const DialogComponent& component);
// The component's tap handler, if it is tappable and has one.
Action componentTapHandler(const DialogComponent& component);
// A short readable label of the component (title, label or option title).
QString componentLabel(const DialogComponent& component);

using DialogResult = std::optional<QString>;

// One open dialog: its builder, its current content, its result.
class DialogSession : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<LumoraDialog(DialogSession&)>;
    explicit DialogSession(Builder builder, QObject* parent = nullptr);

    const LumoraDialog& dialog() const { return m_dialog; }
    bool isOpen() const { return m_open; }
    const DialogResult& result() const { return m_result; }
    // Builds the content again from the owner's fields.
    void rebuild();
    // Closes with a result (none: "closed without a result", as a tap outside).
    void close(DialogResult result = std::nullopt);
    // Completes with the result once the dialog is closed.
    QCoro::Task<DialogResult> closedResult();

signals:
    void rebuilt();
    void closed();

private:
    Builder m_builder;
    LumoraDialog m_dialog;
    bool m_open = true;
    DialogResult m_result;
};

// Shows dialogs over the window (widgets) or records them (tests, headless).
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual std::shared_ptr<DialogSession> show(DialogSession::Builder builder) = 0;
};

// A headless presenter: keeps the sessions so a caller can read the built dialog,
// tap its rows and actions, or tap outside.
class RecordingDialogPresenter : public DialogPresenter {
public:
    std::shared_ptr<DialogSession> show(DialogSession::Builder builder) override;
    // The most recently shown dialog that is still open, or null.
    std::shared_ptr<DialogSession> top() const;
    const QList<std::shared_ptr<DialogSession>>& all() const { return m_sessions; }
    // Taps the first child or action whose label contains the text; false when none.
    bool tap(const QString& labelPart);
    void tapOutside();

private:
    QList<std::shared_ptr<DialogSession>> m_sessions;
};

} // namespace lumora
