// SPDX-License-Identifier: MIT
// Byte chunks to any number of listeners, each delivered on a later loop turn, in order (the
// microphone stream of one recording session). Loop-affine.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ChunkBroadcast
{
public:
    struct Listener {
        std::function<void(const QByteArray &)> onChunk;
        std::function<void(const QString &)> onError;
        std::function<void()> onDone;
        // The capture goes on through another input device (its label), in order with the chunks.
        std::function<void(const QString &label)> onInputChanged;
    };
    class Subscription
    {
    public:
        void cancel() { _active = false; }
        bool active() const { return _active; }

    private:
        friend class ChunkBroadcast;
        Listener _listener;
        bool _active = true;
    };

    std::shared_ptr<Subscription> listen(Listener listener);
    void add(const QByteArray &chunk);
    void addError(const QString &message);
    void addInputChange(const QString &label);
    void close();
    bool isClosed() const { return _closed; }

private:
    void _post(std::function<void(Subscription &)> deliver);

    std::vector<std::shared_ptr<Subscription>> _subscriptions;
    QObject _context;
    bool _closed = false;
};
