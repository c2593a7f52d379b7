// SPDX-License-Identifier: MIT
#include "services/voice/chunk_broadcast.h"

#include <QMetaObject>

// Fans chunks, errors and input changes out to listeners through the Qt event loop. Each event is
// queued with the listeners subscribed at that moment, so a later one misses it. Closing queues a
// last done event, and anything added afterwards is dropped.
std::shared_ptr<ChunkBroadcast::Subscription> ChunkBroadcast::listen(Listener listener)
{
    auto sub = std::make_shared<Subscription>();
    sub->_listener = std::move(listener);
    _subscriptions.push_back(sub);
    return sub;
}

void ChunkBroadcast::_post(std::function<void(Subscription &)> deliver)
{
    // Listeners of this moment; queued calls on one thread run in posting order.
    auto targets = _subscriptions;
    // Destroying the context object discards calls still queued for it.
    QMetaObject::invokeMethod(
        &_context,
        [targets = std::move(targets), deliver = std::move(deliver)] {
            for (const auto &sub : targets) {
                // Checked at delivery, so a cancel also stops events queued before it.
                if (sub->active()) deliver(*sub);
            }
        },
        Qt::QueuedConnection);
}

void ChunkBroadcast::add(const QByteArray &chunk)
{
    if (_closed) return;
    _post([chunk](Subscription &s) {
        if (s._listener.onChunk) s._listener.onChunk(chunk);
    });
}

void ChunkBroadcast::addError(const QString &message)
{
    if (_closed) return;
    _post([message](Subscription &s) {
        if (s._listener.onError) s._listener.onError(message);
    });
}

void ChunkBroadcast::addInputChange(const QString &label)
{
    if (_closed) return;
    _post([label](Subscription &s) {
        if (s._listener.onInputChanged) s._listener.onInputChanged(label);
    });
}

void ChunkBroadcast::close()
{
    // A second close must not send done twice.
    if (_closed) return;
    _closed = true;
    _post([](Subscription &s) {
        if (s._listener.onDone) s._listener.onDone();
    });
}
