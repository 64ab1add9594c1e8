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

// The tunnel that the machine's foreign traffic takes now: a live TUN
// interface with routes whose core still runs. A stalled node keeps it up but
// brings nothing back.
struct TunnelView {
    bool up = false;      // carries traffic both ways
    long long corePid = 0; // 0: no live tunnel at all
    QString nodeTag;
    QString publicIp;
    bool offline = false;
};

TunnelView currentTunnel()
{
    TunnelView view;
    if (qEnvironmentVariableIsEmpty("LUMORA_SIM_STATE"))
        return view;
    try {
        simwin::SimState state;
        view.offline = state.offline();
        // A tunnel that carries traffic wins over a stalled one beside it.
        for (const simwin::SimInterface& iface : state.interfaces()) {
            if (iface.routes.isEmpty() || iface.ownerPid <= 0 || !simwin::processAlive(iface.ownerPid))
                continue;
            const simwin::NodeBehaviour node = state.nodeBehaviour(iface.nodeTag);
            const bool carries = iface.carriesTraffic && !node.noTraffic && !view.offline;
            if (view.corePid > 0 && !carries)
                continue;
            view.corePid = iface.ownerPid;
            view.nodeTag = iface.nodeTag;
            if (!carries)
                continue;
            view.up = true;
            view.publicIp = node.publicIp.isEmpty() ? QStringLiteral("198.51.100.%1").arg(qHash(iface.nodeTag) % 200 + 10)
                                                    : node.publicIp;
            return view;
        }
    } catch (...) {
        // An unreadable state means no tunnel.
    }
    return view;
}

// What the core's counters see of one exchange through its tunnel: the
// request always leaves through the TUN; the answer only comes back through
// a tunnel that carries traffic.
void countThroughTunnel(const TunnelView& tunnel, const HttpRequest& request, const SandboxReply& reply)
{
    if (tunnel.corePid <= 0 || tunnel.offline)
        return;
    qint64 up = request.method.size() + request.target.size() + 12 + request.body.size();
    for (const auto& [name, value] : request.headers)
        up += name.size() + value.size() + 4;
    const qint64 down = reply.delivery.kind == Delivery::Kind::Answer && tunnel.up
        ? reply.response.head().size() + reply.response.body.size()
        : 0;
    try {
        simwin::SimState().addTunnelTraffic(tunnel.corePid, up, down);
    } catch (...) {
        // The test that owned the state has ended.
    }
}

// Close makes the connection end without a response, so the client sees a network failure rather
// than an HTTP error.
SandboxReply unreachable()
{
    SandboxReply reply;
    reply.delivery.kind = Delivery::Kind::Close;
    return reply;
}

// A traffic source through the tunnel: ?bytes=N of payload, at most 16 MiB.
qsizetype downloadSize(const HttpRequest& request)
{
    constexpr qsizetype kMaxDownload = 16 * 1024 * 1024;
    bool ok = false;
    const qlonglong asked = request.queryItem(QStringLiteral("bytes")).toLongLong(&ok);
    return ok && asked > 0 ? qsizetype(std::min<qlonglong>(asked, kMaxDownload)) : 1024;
}

SandboxReply answer(int status, const QByteArray& contentType, const QByteArray& body)
{
    SandboxReply reply;
    reply.response = HttpResponse::text(status, contentType, body);
    return reply;
}

} // namespace

std::optional<SandboxReply> SandboxService::handleProbe(const HttpRequest& request) const
{
    const QString& path = request.path;
    if (!path.startsWith(QLatin1String("/probe/")))
        return std::nullopt;
    if (path.startsWith(QLatin1String("/probe/wildberries")))
        return answer(200, "text/html; charset=utf-8", "<html><body>Wildberries</body></html>");

    const TunnelView tunnel = currentTunnel();
    SandboxReply reply;
    if (path.startsWith(QLatin1String("/probe/telegram")))
        reply = tunnel.up ? answer(200, "application/json", "{\"ok\":false,\"error_code\":404}") : unreachable();
    else if (path.startsWith(QLatin1String("/probe/youtube")))
        reply = tunnel.up ? answer(204, "text/plain", QByteArray()) : unreachable();
    else if (path.startsWith(QLatin1String("/probe/ip-primary")) || path.startsWith(QLatin1String("/probe/ip-secondary")))
        reply = tunnel.corePid > 0 && !tunnel.up
            ? unreachable()
            : answer(200, "text/plain", ((tunnel.up ? tunnel.publicIp : kDirectAddress) + u'\n').toUtf8());
    else if (path.startsWith(QLatin1String("/probe/download")))
        reply = tunnel.up ? answer(200, "application/octet-stream", QByteArray(downloadSize(request), 'x')) : unreachable();
    else
        return answer(404, "text/plain", "no such probe");
    countThroughTunnel(tunnel, request, reply);
    return reply;
}

} // namespace lumora::sandbox
