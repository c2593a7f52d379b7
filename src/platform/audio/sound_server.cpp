// SPDX-License-Identifier: MIT
#include "platform/audio/sound_server.h"

#include <QByteArray>
#include <QList>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {
bool acceptsConnection(const QByteArray &path)
{
    sockaddr_un address{};
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(address.sun_path))) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

bool probe()
{
    const QByteArray configured = qgetenv("PULSE_SERVER").trimmed();
    if (!configured.isEmpty()) {
        // A list of addresses, tried in order: "unix:/path", "/path", or a network address.
        for (const QByteArray &entry : configured.split(' ')) {
            if (entry.isEmpty()) continue;
            if (entry.startsWith("unix:")) {
                if (acceptsConnection(entry.mid(5))) return true;
            } else if (entry.startsWith('/')) {
                if (acceptsConnection(entry)) return true;
            } else {
                return true;  // not ours to probe: Qt tries it
            }
        }
        return false;
    }
    QList<QByteArray> candidates;
    if (const QByteArray dir = qgetenv("PULSE_RUNTIME_PATH"); !dir.isEmpty()) candidates << dir + "/native";
    // As libpulse looks: the session's runtime folder (its usual place when that is unset), then
    // a system-wide server.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    candidates << (runtime.isEmpty() ? "/run/user/" + QByteArray::number(::getuid()) : runtime) + "/pulse/native";
    candidates << "/var/run/pulse/native";
    for (const QByteArray &path : candidates)
        if (acceptsConnection(path)) return true;
    return false;
}
} // namespace

bool soundServerReachable()
{
    static bool reached = false;
    if (!reached) reached = probe();
    return reached;
}
