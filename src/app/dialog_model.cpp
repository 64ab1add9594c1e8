/*
 * Reads dialog components through their variant and runs the life of one open dialog. A
 * DialogSession calls its builder for the content once on construction and again on each rebuild,
 * until close() stores a result and emits the signal that closedResult waits for.
 * RecordingDialogPresenter keeps the sessions it creates and plays the user: it finds the newest
 * open one, matches a label and runs the handler that the component carries.
 */
#include "app/dialog_model.h"

#include <QCoroSignal>
#include <QPointer>

namespace lumora {

namespace {
// Joins several lambdas into one callable, so that std::visit picks the body by the type of the
// alternative.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

bool componentTapUsesHaptic(const DialogComponent& component)
{
    return std::holds_alternative<FullWidthNeonButton>(component) || std::holds_alternative<SettingsTile>(component) ||
           std::holds_alternative<TariffRow>(component) || std::holds_alternative<ServerChoiceRow>(component);
}

Action componentTapHandler(const DialogComponent& component)
{
    // The generic lambda takes the alternatives without a handler; an overload for the exact type
    // wins over it. Each body returns an Action, because std::visit needs one common return type.
    return std::visit(Overloaded{
                          [](const NeonTextButton& b) { return b.onPressed; },
                          [](const FullWidthNeonButton& b) { return b.onTap; },
                          [](const SettingsTile& t) { return t.onTap; },
                          [](const TariffRow& r) { return r.onTap; },
                          [](const ServerChoiceRow& r) { return r.onTap; },
                          [](const auto&) { return Action(); },
                      },
                      component);
}

QString componentLabel(const DialogComponent& component)
{
    // There is no generic fallback, so a new alternative in DialogComponent does not compile until
    // it gets a label here.
    return std::visit(Overloaded{
                          [](const DialogLine& l) { return l.label; },
                          [](const NeonTextButton& b) { return b.label; },
                          [](const FullWidthNeonButton& b) { return b.label; },
                          [](const SettingsTile& t) { return t.title; },
                          [](const DiagnosticRow& r) { return r.label; },
                          [](const DiagnosticTextBlock& b) { return b.label; },
                          [](const TariffRow& r) { return r.plan.title; },
                          [](const ServerChoiceRow& r) { return r.option.title; },
                          [](const DialogTextField& f) { return f.hint; },
                          [](const DialogText& t) { return t.text; },
                      },
                      component);
}

DialogSession::DialogSession(Builder builder, QObject* parent) : QObject(parent), m_builder(std::move(builder))
{
    // The builder runs inside the constructor, so it may keep the session's address, but dialog()
    // is still empty while it runs.
    m_dialog = m_builder(*this);
}

void DialogSession::rebuild()
{
    if (!m_open)
        return;
    m_dialog = m_builder(*this);
    emit rebuilt();
}

void DialogSession::close(DialogResult result)
{
    if (!m_open)
        return;
    // State and result are set before the signal, so a slot that reads isOpen() or result() sees
    // the final values. A second close() returns above and cannot replace the result.
    m_open = false;
    m_result = std::move(result);
    emit closed();
}

QCoro::Task<DialogResult> DialogSession::closedResult()
{
    if (!m_open)
        co_return DialogResult(m_result); // a copy: co_return would move from the member
    // Becomes null if the session is destroyed during the wait; the caller then gets an empty
    // result instead of a read through a dead object.
    QPointer<DialogSession> self(this);
    co_await qCoro(this, &DialogSession::closed);
    co_return self ? self->m_result : DialogResult();
}

std::shared_ptr<DialogSession> RecordingDialogPresenter::show(DialogSession::Builder builder)
{
    auto session = std::make_shared<DialogSession>(std::move(builder));
    m_sessions.append(session);
    return session;
}

std::shared_ptr<DialogSession> RecordingDialogPresenter::top() const
{
    // Closed sessions stay in the list, so the search goes from the newest back and skips them.
    for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it)
        if ((*it)->isOpen())
            return *it;
    return nullptr;
}

bool RecordingDialogPresenter::tap(const QString& labelPart)
{
    const auto session = top();
    if (!session)
        return false;
    const LumoraDialog dialog = session->dialog(); // handlers may rebuild it
    for (const auto* list : {&dialog.children, &dialog.actions}) {
        for (const DialogComponent& c : *list) {
            if (!componentLabel(c).contains(labelPart))
                continue;
            // A match without a handler does not end the search: if a text line and a later button
            // both contain the label part, the button is tapped.
            if (Action handler = componentTapHandler(c)) {
                handler();
                return true;
            }
        }
    }
    return false;
}

void RecordingDialogPresenter::tapOutside()
{
    if (const auto session = top())
        session->close();
}

} // namespace lumora
