// Probes and public-address services follow the simulated tunnel: foreign
// services answer only through a live TUN interface with routes whose node
// carries traffic; Russian sites answer directly; the public address is the
// node's address through the tunnel, else the machine's own.
#include "sandbox_service.h"
#include "sim_processes.h"
#include "sim_state.h"

namespace lumora::sandbox {

namespace {

const QString kDirectAddress = QStringLiteral("203.0.113.7");

struct TunnelView {
    bool up = false;
    QString nodeTag;
    QString publicIp;
};

// Returns the first interface that passes every check, or a view with up false. It is read afresh
// for each probe that needs it, so changes to the simulated state show at once.
TunnelView currentTunnel()
{
    TunnelView view;
    if (qEnvironmentVariableIsEmpty("LUMORA_SIM_STATE"))
        return view;
    try {
        simwin::SimState state;
        for (const simwin::SimInterface& iface : state.interfaces()) {
            // An interface left behind by a process that has died does not count as a tunnel.
            if (iface.routes.isEmpty() || iface.ownerPid <= 0 || !simwin::processAlive(iface.ownerPid))
                continue;
            if (!iface.carriesTraffic)
                continue;
            const simwin::NodeBehaviour node = state.nodeBehaviour(iface.nodeTag);
            if (node.noTraffic)
                continue;
            view.up = true;
            view.nodeTag = iface.nodeTag;
            // The fallback derives the last octet from the tag, between 10 and 209: a hash of 1234
            // gives 34 + 10 = 44. Different tags can share an address.
            view.publicIp = node.publicIp.isEmpty() ? QStringLiteral("198.51.100.%1").arg(qHash(iface.nodeTag) % 200 + 10)
                                                    : node.publicIp;
            return view;
        }
    } catch (...) {
        // An unreadable state means no tunnel.
    }
    return view;
}

// Close makes the connection end without a response, so the client sees a network failure rather
// than an HTTP error.
SandboxReply unreachable()
{
    SandboxReply reply;
    reply.delivery.kind = Delivery::Kind::Close;
    return reply;
}

SandboxReply answer(int status, const QByteArray& contentType, const QByteArray& body)
{
    SandboxReply reply;
    reply.response = HttpResponse::text(status, contentType, body);
    return reply;
}

} // namespace

// An empty result means the path is not a probe and is left to the caller; an unknown name under
// /probe/ is answered with 404. Names match by prefix.
std::optional<SandboxReply> SandboxService::handleProbe(const HttpRequest& request) const
{
    const QString& path = request.path;
    if (!path.startsWith(QLatin1String("/probe/")))
        return std::nullopt;
    // Answered before the tunnel is looked up, because the result does not depend on it.
    if (path.startsWith(QLatin1String("/probe/wildberries")))
        return answer(200, "text/html; charset=utf-8", "<html><body>Wildberries</body></html>");

    const TunnelView tunnel = currentTunnel();
    if (path.startsWith(QLatin1String("/probe/telegram")))
        return tunnel.up ? answer(200, "application/json", "{\"ok\":false,\"error_code\":404}") : unreachable();
    if (path.startsWith(QLatin1String("/probe/youtube")))
        return tunnel.up ? answer(204, "text/plain", QByteArray()) : unreachable();
    if (path.startsWith(QLatin1String("/probe/ip-primary")) || path.startsWith(QLatin1String("/probe/ip-secondary")))
        return answer(200, "text/plain", ((tunnel.up ? tunnel.publicIp : kDirectAddress) + u'\n').toUtf8());
    return answer(404, "text/plain", "no such probe");
}

} // namespace lumora::sandbox
