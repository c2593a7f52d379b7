// SPDX-License-Identifier: MIT
#include "platform/audio/pulse_input_route.h"

#include "utils/diagnostics/log.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

namespace {
void logUnseen(const QString &reason)
{
    logWarning("🎙️", "capture", QStringLiteral("cannot follow the input on the sound server (%1) — a change of microphone goes unseen").arg(reason));
}
} // namespace

// libpulse's callbacks run on this thread's event loop (GLib's, which Qt's dispatcher runs);
// a report reaches the owner on a later turn, never inside libpulse's call.
struct PulseInputRoute::Impl {
    InputSource opened;
    ChangeHandler onChange;
    QObject receiver;  // queued reports die with it
    pa_glib_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    const QByteArray pid = QByteArray::number(::getpid());

    bool failedReported = false;
    std::uint32_t stream = PA_INVALID_INDEX;
    std::uint32_t bestCandidate = PA_INVALID_INDEX;
    std::uint32_t sourceIndex = PA_INVALID_INDEX;  // where the stream records now
    std::uint32_t lookingAt = PA_INVALID_INDEX;    // a source being looked up for a move
    InputSource current;
    std::deque<InputChange> reports;  // moves whose first source is being looked up
    bool ended = false;

    void post(std::function<void()> call) { QMetaObject::invokeMethod(&receiver, std::move(call), Qt::QueuedConnection); }
    void run(pa_operation *operation)
    {
        if (operation) pa_operation_unref(operation);
    }

    static InputSource sourceOf(const pa_source_info &info)
    {
        const char *cls = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_CLASS);
        const bool monitor = info.monitor_of_sink != PA_INVALID_INDEX || (cls && std::strcmp(cls, "monitor") == 0);
        return InputSource{QString::fromUtf8(info.name), QString::fromUtf8(info.description ? info.description : info.name), monitor};
    }

    // A Qt capture stream of this process (Qt names each "QtmPulseStream-<pid>-<n>").
    bool ours(const pa_source_output_info &info) const
    {
        const char *process = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
        const char *name = pa_proplist_gets(info.proplist, PA_PROP_MEDIA_NAME);
        return process && pid == process && name && std::strncmp(name, "QtmPulseStream-", 15) == 0;
    }

    static void onState(pa_context *c, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(c, &Impl::onEvent, self);
            self->run(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr));
            // The opened source first (requests are answered in order), so that a move before
            // the stream was found shows as one.
            self->run(pa_context_get_source_info_by_name(c, self->opened.id.toUtf8().constData(), &Impl::onOpened, self));
            self->run(pa_context_get_source_output_info_list(c, &Impl::onCandidate, self));
            break;
        case PA_CONTEXT_FAILED:
            if (!self->failedReported) {
                self->failedReported = true;
                const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
                self->post([reason] { logUnseen(reason); });
            }
            break;
        default: break;
        }
    }

    static void onOpened(pa_context *, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if (eol != 0 || !info) return;
        self->current = sourceOf(*info);
        self->sourceIndex = info->index;
    }

    // The listing at the start (the newest of ours wins) and each new stream until ours is found.
    static void onCandidate(pa_context *c, const pa_source_output_info *info, int eol, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if (self->stream != PA_INVALID_INDEX) return;
        if (eol == 0 && info) {
            if (self->ours(*info) && (self->bestCandidate == PA_INVALID_INDEX || info->index > self->bestCandidate)) self->bestCandidate = info->index;
            return;
        }
        if (self->bestCandidate == PA_INVALID_INDEX) return;
        self->stream = self->bestCandidate;
        // Its source now: a move before this point is reported like any other.
        self->run(pa_context_get_source_output_info(c, self->stream, &Impl::onStreamInfo, self));
    }

    static void onEvent(pa_context *c, pa_subscription_event_type_t type, std::uint32_t index, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT || self->ended) return;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (self->stream == PA_INVALID_INDEX) {
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) self->run(pa_context_get_source_output_info(c, index, &Impl::onCandidate, self));
            return;
        }
        if (index != self->stream) return;
        if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            self->run(pa_context_get_source_output_info(c, index, &Impl::onStreamInfo, self));
        } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // Ended by the server: no source took it.
            self->ended = true;
            self->lookUpFrom(c, std::nullopt);
        }
    }

    static void onStreamInfo(pa_context *c, const pa_source_output_info *info, int eol, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if (eol != 0 || !info || self->ended) return;
        // Mid-move the stream has no source; the next change event brings the new one.
        if (info->source == PA_INVALID_INDEX || info->source == self->lookingAt) return;
        if (info->source == self->sourceIndex) {
            self->lookingAt = PA_INVALID_INDEX;  // back before a look-up ended: no move to report
            return;
        }
        self->lookingAt = info->source;
        self->run(pa_context_get_source_info_by_index(c, info->source, &Impl::onMovedTo, self));
    }

    static void onMovedTo(pa_context *c, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if (self->ended) return;
        if (eol != 0 || !info) {
            // Gone again before it could be looked at: the next move or removal says where.
            if (eol < 0) self->lookingAt = PA_INVALID_INDEX;
            return;
        }
        if (info->index != self->lookingAt) return;  // superseded by a later move
        self->sourceIndex = info->index;
        self->lookingAt = PA_INVALID_INDEX;
        self->lookUpFrom(c, sourceOf(*info));
    }

    // Whether the source the stream was on still exists, then the report. The server answers a
    // context's requests in order, so the look-ups under way are a queue.
    void lookUpFrom(pa_context *c, std::optional<InputSource> to)
    {
        reports.push_back(InputChange{current, to, true});
        if (to) current = *to;
        run(pa_context_get_source_info_by_name(c, reports.back().from.id.toUtf8().constData(), &Impl::onFromLookup, this));
    }

    static void onFromLookup(pa_context *, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<Impl *>(data);
        if (self->reports.empty()) return;
        if (eol == 0 && info) {
            self->reports.front().fromGone = false;
            return;
        }
        const InputChange change = self->reports.front();
        self->reports.pop_front();
        self->post([handler = self->onChange, change] { handler(change); });
    }
};

PulseInputRoute::PulseInputRoute(InputSource opened, ChangeHandler onChange) : _impl(std::make_unique<Impl>())
{
    _impl->opened = std::move(opened);
    _impl->current = _impl->opened;
    _impl->onChange = std::move(onChange);
    // libpulse's GLib loop runs wherever the thread's GLib context is run: Qt's loop on Linux,
    // unless Qt was told not to use GLib (QT_NO_GLIB).
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        logUnseen(QStringLiteral("the event loop does not run GLib"));
        return;
    }
    _impl->loop = pa_glib_mainloop_new(g_main_context_get_thread_default());
    if (!_impl->loop) return;
    _impl->context = pa_context_new(pa_glib_mainloop_get_api(_impl->loop), "Velsa input route");
    if (_impl->context) {
        pa_context_set_state_callback(_impl->context, &Impl::onState, _impl.get());
        if (pa_context_connect(_impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) return;
        logUnseen(QString::fromUtf8(pa_strerror(pa_context_errno(_impl->context))));
        pa_context_set_state_callback(_impl->context, nullptr, nullptr);
        pa_context_unref(_impl->context);
        _impl->context = nullptr;
    }
    pa_glib_mainloop_free(_impl->loop);
    _impl->loop = nullptr;
}

PulseInputRoute::~PulseInputRoute()
{
    if (!_impl->loop) return;
    pa_context_set_state_callback(_impl->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(_impl->context, nullptr, nullptr);
    pa_context_disconnect(_impl->context);
    pa_context_unref(_impl->context);
    pa_glib_mainloop_free(_impl->loop);
}

bool PulseInputRoute::following() const
{
    return _impl->stream != PA_INVALID_INDEX;
}
