/*
 * Turns messages into length-prefixed frames and back. frame() writes the component count, the
 * components, a signature flag and the signature if there is one; fromPayload() reads them in that
 * same order, so the two must change together. takeFrames() cuts payloads in that layout out of a
 * stream's buffer, and firstDataComponent() reads only the front of one.
 */
#include "platform/ipc/PortMessage.h"

#include "platform/SequentialCoder.h"

#include <QtEndian>

namespace {

void encodeComponent(SequentialEncoder& coder, const MessageComponent& c)
{
    coder.encodeChar(qint8(c.kind));
    if (c.kind == MessageComponent::Data) {
        coder.encodeDataBlock(c.data);
    } else {
        coder.encodeUInt64(c.portId);
        coder.encodeBool(c.portOwnedBySender);
    }
}

MessageComponent decodeComponent(SequentialDecoder& coder)
{
    const qint8 kind = coder.decodeChar();
    if (kind == MessageComponent::Data)
        return MessageComponent::dataComponent(coder.decodeDataBlock());
    if (kind == MessageComponent::Port) {
        // Read into a local first: C++ leaves the order of a call's arguments open, so two reads
        // inside the call could swap.
        const quint64 id = coder.decodeUInt64();
        return MessageComponent::portComponent(id, coder.decodeBool());
    }
    throw ArchiveError(QStringLiteral("message holds a component of unknown kind %1").arg(kind));
}

quint32 decodeComponentCount(SequentialDecoder& coder)
{
    const quint32 count = coder.decodeUInt32();
    // Checked before fromPayload() reserves space, so a damaged count cannot ask for a huge list;
    // 4096 passes, 4097 throws.
    if (count > quint32(PortMessage::kMaxComponents))
        throw ArchiveError(QStringLiteral("message holds too many components (%1)").arg(count));
    return count;
}

}

QByteArray PortMessage::frame() const
{
    // Reused by each call on this thread, so it must be cleared first: it still holds the previous
    // message.
    thread_local SequentialEncoder coder;
    coder.clear();
    coder.encodeUInt32(quint32(components.size()));
    for (const MessageComponent& c : components)
        encodeComponent(coder, c);
    coder.encodeBool(hasSignature);
    if (hasSignature)
        coder.encodeDataBlock(signature);
    const QByteArray& payload = coder.data();
    if (quint64(payload.size()) > kMaxFrameLength)
        throw ArchiveError(QStringLiteral("message of %1 bytes exceeds the limit of %2 bytes")
                               .arg(payload.size())
                               .arg(kMaxFrameLength));
    QByteArray out;
    out.reserve(4 + payload.size());
    // Room for the length, which counts the payload alone: 10 bytes of payload make a 14-byte
    // frame.
    out.resize(4);
    qToBigEndian(quint32(payload.size()), out.data());
    out += payload;
    return out;
}

PortMessage PortMessage::fromPayload(const QByteArray& payload)
{
    SequentialDecoder coder(payload);
    PortMessage message;
    const quint32 count = decodeComponentCount(coder);
    message.components.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        message.components.append(decodeComponent(coder));
    message.hasSignature = coder.decodeBool();
    if (message.hasSignature)
        message.signature = coder.decodeDataBlock();
    if (!coder.atEnd())
        throw ArchiveError(QStringLiteral("message holds data after its signature"));
    return message;
}

QByteArray PortMessage::firstDataComponent(const QByteArray& payload)
{
    try {
        SequentialDecoder coder(payload);
        if (decodeComponentCount(coder) == 0)
            return {};
        const MessageComponent first = decodeComponent(coder);
        // An empty result may also mean a port came first.
        return first.kind == MessageComponent::Data ? first.data : QByteArray();
    } catch (const ArchiveError&) {
        return {};
    }
}

quint32 PortMessage::takeFrames(QByteArray& input, const std::function<void(const QByteArray&)>& onPayload)
{
    qsizetype position = 0;
    quint32 oversized = 0;
    while (input.size() - position >= 4) {
        const quint32 length = qFromBigEndian<quint32>(input.constData() + position);
        // Tested before waiting for the body, which would otherwise pile up in input. The refused
        // length stays at the front, so another call stops there again.
        if (length > kMaxFrameLength) {
            oversized = length;
            break;
        }
        // With 10 bytes left and a length of 8, only 6 of the body are here, so the frame stays,
        // length included.
        if (input.size() - position - 4 < qsizetype(length))
            break;
        const QByteArray payload = input.mid(position + 4, length);
        position += 4 + qsizetype(length);
        // The callback must not change input, since position is an offset into it.
        onPayload(payload);
    }
    input.remove(0, position);
    return oversized;
}
