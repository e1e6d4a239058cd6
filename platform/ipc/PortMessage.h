#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// One part of a message: a block of data, or a port (an object passed by reference,
// named by its id and by the side that owns it).
struct MessageComponent {
    enum Kind : quint8 { Data = 0, Port = 1 };

    Kind kind = Data;
    QByteArray data;
    quint64 portId = 0;
    bool portOwnedBySender = false;

    static MessageComponent dataComponent(QByteArray bytes) { return {Data, std::move(bytes), 0, false}; }
    static MessageComponent portComponent(quint64 id, bool ownedBySender) { return {Port, {}, id, ownedBySender}; }
    bool operator==(const MessageComponent&) const = default;
};

// A message as it crosses a connection: its components and the signature that the
// sending connection's delegate made of them (absent without a delegate). On the
// stream each message is a frame: a big-endian 32-bit length, then the coded message.
class PortMessage {
public:
    QList<MessageComponent> components;
    bool hasSignature = false;
    QByteArray signature;

    // The largest frame a connection sends or accepts.
    static constexpr quint32 kMaxFrameLength = 64u * 1024 * 1024;
    static constexpr int kMaxComponents = 4096;

    // The frame, length included. ArchiveError when the message exceeds the limit.
    QByteArray frame() const;
    // The message of a frame's payload (the bytes after the length).
    // ArchiveError on damaged or truncated input.
    static PortMessage fromPayload(const QByteArray& payload);
    // The first data component of a payload that may be damaged further on, or an empty
    // block: lets a receiver answer the sender of a damaged request.
    static QByteArray firstDataComponent(const QByteArray& payload);
    // Hands on the payload of every whole frame at the front of the stream's input and
    // removes those frames; what is left is the start of a frame still arriving. Answers
    // the length of a frame over the limit, where it stopped, or 0.
    static quint32 takeFrames(QByteArray& input, const std::function<void(const QByteArray&)>& onPayload);
};
