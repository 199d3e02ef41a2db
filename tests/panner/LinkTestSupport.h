#pragma once

#include "LinkTransport.h"
#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vanto::test
{
/** A loopback port that is free now, so tests running in parallel each get their own. It is
    taken below the range the system hands out for outgoing connections, so no connection made
    elsewhere can take it as its own end while a test briefly leaves it unbound. */
inline int freeLoopbackPort()
{
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const int port = 20000 + juce::Random::getSystemRandom().nextInt (12000);
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((uint16_t) port);
        const bool free = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0;
        ::close (fd);
        if (free)
            return port;
    }
    return 0;
}

/** Raw bytes of one frame as JUCE writes it. */
inline std::vector<juce::uint8> frameBytes (juce::uint32 magic, juce::uint32 length, const std::string& payload)
{
    std::vector<juce::uint8> b (8 + payload.size());
    for (size_t i = 0; i < 4; ++i)
    {
        b[i] = (juce::uint8) (magic >> (8 * i));
        b[i + 4] = (juce::uint8) (length >> (8 * i));
    }
    for (size_t i = 0; i < payload.size(); ++i)
        b[8 + i] = (juce::uint8) payload[i];
    return b;
}

inline std::vector<juce::uint8> frameOf (const std::string& payload)
{
    return frameBytes (vanto::link::frameMagic, (juce::uint32) payload.size(), payload);
}

/** A plain socket that speaks to the link as whatever it likes: a hostile peer. */
class RawSocket
{
public:
    RawSocket() = default;
    explicit RawSocket (int handle) : fd (handle) {}
    RawSocket (RawSocket&& other) noexcept : fd (other.fd) { other.fd = -1; }
    ~RawSocket() { close(); }

    bool connect (int port)
    {
        close();
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((uint16_t) port);
        return ::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0;
    }

    bool write (const std::vector<juce::uint8>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    bool writeFrame (const std::string& payload) { return write (frameOf (payload)); }

    /** Reads whatever arrives within the time; false once the peer has closed. */
    bool readFor (int ms, std::vector<juce::uint8>& into)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return true;
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) (deadline - now)) <= 0)
                return true;
            juce::uint8 buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;
            into.insert (into.end(), buffer, buffer + n);
        }
    }

    /** Whether the other end has closed the connection (reads and discards pending data). */
    bool peerClosed (int waitMs)
    {
        std::vector<juce::uint8> ignored;
        return ! readFor (waitMs, ignored);
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int handle() const { return fd; }

private:
    int fd = -1;
};

/** A foreign server on the port before any instance: it accepts and does what the test says. */
class Squatter
{
public:
    explicit Squatter (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((uint16_t) port);
        listening = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (fd, 16) == 0;
    }

    ~Squatter()
    {
        accepted.clear();
        ::close (fd);
    }

    /** Accepts every connection waiting now (non-blocking). */
    int acceptPending (int waitMs = 0)
    {
        int count = 0;
        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, count == 0 ? waitMs : 0) <= 0)
                return count;
            const int c = ::accept (fd, nullptr, nullptr);
            if (c < 0)
                return count;
            accepted.emplace_back (c);
            ++count;
        }
    }

    bool listening = false;
    std::vector<RawSocket> accepted;

private:
    int fd = -1;
};
} // namespace vanto::test
