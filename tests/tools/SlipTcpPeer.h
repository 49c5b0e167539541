#pragma once

#include "shared/SlipFraming.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <lo/lo.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::test {

// A client of QLab's TCP transport for tests: it writes OSC packets built byte by byte, keeps
// every byte that comes back, and reads the replies with liblo (an OSC reader of its own).
class SlipTcpPeer {
public:
    struct Reply {
        std::string path;
        QJsonObject json; // the reply's string argument
    };

    // An OSC message with a bare address or one string argument, laid out by hand.
    static QByteArray oscMessage(const std::string& address, const std::string* text = nullptr)
    {
        auto padded = [](const std::string& s) {
            QByteArray bytes = QByteArray::fromStdString(s);
            bytes.append(4 - bytes.size() % 4, '\0');
            return bytes;
        };
        QByteArray message = padded(address) + padded(text ? ",s" : ",");
        if (text)
            message += padded(*text);
        return message;
    }

    bool connectTo(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        return m_socket.waitForConnected(5000);
    }
    QTcpSocket& socket() { return m_socket; }

    void write(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    void ask(const std::string& address) { write(slipEncode(oscMessage(address))); }

    // Waits until `count` replies have come (or the timeout passes) and takes them.
    std::vector<Reply> take(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_replies.size() < count && std::chrono::steady_clock::now() < deadline &&
               m_socket.state() == QAbstractSocket::ConnectedState) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(20))
                continue;
            const QByteArray bytes = m_socket.readAll();
            m_raw += bytes;
            for (QByteArray packet : m_decoder.feed(bytes))
                m_replies.push_back(parse(packet));
        }
        std::vector<Reply> taken;
        taken.swap(m_replies);
        return taken;
    }
    Reply request(const std::string& address)
    {
        ask(address);
        auto replies = take(1);
        return replies.empty() ? Reply{} : replies.front();
    }
    // Every byte received so far, framing included.
    const QByteArray& raw() const { return m_raw; }

private:
    static Reply parse(QByteArray& packet)
    {
        Reply reply;
        int result = 0;
        lo_message message = lo_message_deserialise(packet.data(), packet.size(), &result);
        if (!message)
            return reply;
        reply.path = lo_get_path(packet.data(), packet.size());
        const char* types = lo_message_get_types(message);
        if (types && types[0] == 's') {
            const char* text = reinterpret_cast<const char*>(lo_message_get_argv(message)[0]);
            reply.json = QJsonDocument::fromJson(QByteArray(text)).object();
        }
        lo_message_free(message);
        return reply;
    }

    QTcpSocket m_socket;
    SlipDecoder m_decoder{8 * 1024 * 1024};
    QByteArray m_raw;
    std::vector<Reply> m_replies;
};

} // namespace vantrel::test
