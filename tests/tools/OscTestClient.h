#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <lo/lo.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

// A peer built on liblo that sends OSC messages from its own socket and collects what comes
// back on it: QLab-form replies, each with its JSON argument parsed.
class OscTestClient {
public:
    struct Arg {
        char type;
        std::int32_t i = 0;
        float f = 0;
        std::string s;
        static Arg int32(std::int32_t v) { return {'i', v, 0, {}}; }
        static Arg float32(float v) { return {'f', 0, v, {}}; }
        static Arg string(std::string v) { return {'s', 0, 0, std::move(v)}; }
        static Arg boolean(bool v) { return {v ? 'T' : 'F', 0, 0, {}}; }
    };

    struct Reply {
        std::string path;
        std::string types;
        std::string text; // the first string argument
        QJsonObject json;
    };

    OscTestClient()
        : m_server(lo_server_new(nullptr, nullptr))
    {
        lo_server_add_method(m_server, nullptr, nullptr, &OscTestClient::onMessage, this);
    }
    ~OscTestClient() { lo_server_free(m_server); }
    OscTestClient(const OscTestClient&) = delete;
    OscTestClient& operator=(const OscTestClient&) = delete;

    bool isValid() const { return m_server != nullptr; }
    int port() const { return lo_server_get_port(m_server); }

    void send(int port, const std::string& path, const std::vector<Arg>& args = {},
              const std::string& host = "127.0.0.1")
    {
        lo_message message = lo_message_new();
        for (const Arg& arg : args) {
            switch (arg.type) {
            case 'i':
                lo_message_add_int32(message, arg.i);
                break;
            case 'f':
                lo_message_add_float(message, arg.f);
                break;
            case 's':
                lo_message_add_string(message, arg.s.c_str());
                break;
            case 'T':
                lo_message_add_true(message);
                break;
            case 'F':
                lo_message_add_false(message);
                break;
            }
        }
        lo_address target = lo_address_new(host.c_str(), std::to_string(port).c_str());
        lo_send_message_from(target, m_server, path.c_str(), message);
        lo_address_free(target);
        lo_message_free(message);
    }

    // Waits until `count` replies have arrived (or the timeout passes) and takes them.
    std::vector<Reply> take(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_replies.size() < count && std::chrono::steady_clock::now() < deadline)
            lo_server_recv_noblock(m_server, 10);
        std::vector<Reply> taken;
        taken.swap(m_replies);
        return taken;
    }

    // Sends one query and returns its single reply (an empty Reply when none came).
    Reply ask(int port, const std::string& path, const std::vector<Arg>& args = {})
    {
        send(port, path, args);
        auto replies = take(1);
        return replies.empty() ? Reply{} : replies.front();
    }

    // Every reply to what was sent before: the stand-in handles and answers messages in order,
    // so once the answer to a "/workspaces" sent now arrives, all earlier answers are in.
    std::vector<Reply> drain(int port)
    {
        send(port, "/workspaces");
        std::vector<Reply> before;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            lo_server_recv_noblock(m_server, 10);
            for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
                if (it->path == "/reply/workspaces") {
                    before.insert(before.end(), m_replies.begin(), it);
                    m_replies.erase(m_replies.begin(), it + 1);
                    return before;
                }
            }
        }
        return before;
    }

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                         void* self)
    {
        Reply reply;
        reply.path = path;
        reply.types = types ? types : "";
        for (int i = 0; i < argc; ++i) {
            if (types[i] == 's') {
                reply.text = reinterpret_cast<const char*>(argv[i]);
                reply.json =
                    QJsonDocument::fromJson(QByteArray::fromStdString(reply.text)).object();
                break;
            }
        }
        static_cast<OscTestClient*>(self)->m_replies.push_back(std::move(reply));
        return 0;
    }

    lo_server m_server;
    std::vector<Reply> m_replies;
};

} // namespace vantrel::test
