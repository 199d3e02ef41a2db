/*
 * Moves framed messages over loopback sockets with one thread per connection and one per listener.
 * sendMessage() puts an encoded frame in the queue and writes a byte to a wake pipe; run() sleeps
 * in poll() on the socket and that pipe, writes queued frames and feeds received bytes to a
 * FrameDecoder. Complete frames and state changes are posted to the message thread through a
 * Shared object that belongs to one session. Stopping follows one order throughout: wake the
 * thread, join it, then close the handles.
 */
#include "LinkTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vanto::link
{
namespace
{
#if defined(MSG_NOSIGNAL)
// Writing to a socket whose peer has gone would otherwise raise SIGPIPE, which by default ends the
// whole host process; with the flag, send() fails with an error instead.
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

/** Non-blocking and closed on exec, so a spawned process never inherits a link socket. */
void makeNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
}

void configureStreamSocket (int fd)
{
    makeNonBlocking (fd);
    // Switches off Nagle's algorithm, so a small frame is not held back until earlier data has
    // been acknowledged.
    int one = 1;
    ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
#if defined(SO_NOSIGPIPE)
    ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof (one));
#endif
}

// Both ends must be non-blocking: drain() reads until nothing is left, and wake() may meet a full
// pipe. After a failure both are -1, which wake() and closeHandle() ignore.
bool openWakePipe (int (&fds)[2])
{
    if (::pipe (fds) != 0)
    {
        fds[0] = fds[1] = -1;
        return false;
    }
    makeNonBlocking (fds[0]);
    makeNonBlocking (fds[1]);
    return true;
}

void closeHandle (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    // Forgetting the number makes a second call harmless; the system may already have given the
    // same number to another file.
    fd = -1;
}

void wake (int fd)
{
    if (fd >= 0)
    {
        const char byte = 1;
        // The result does not matter: if the pipe is full, unread bytes are already there to wake
        // the thread.
        [[maybe_unused]] auto written = ::write (fd, &byte, 1);
    }
}

// Empties the pipe, since poll() would return at once for as long as a byte is left in it.
void drain (int fd)
{
    char buffer[64];
    while (::read (fd, buffer, sizeof (buffer)) > 0) {}
}

sockaddr_in loopbackAddress (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // the literal 127.0.0.1, never a name
    return address;
}
} // namespace

//==============================================================================
juce::MemoryBlock encodeFrame (const void* payload, size_t numBytes)
{
    // A 5-byte payload gives a 13-byte frame: 4 bytes magic, 4 bytes holding 5, then the payload.
    juce::MemoryBlock frame (frameHeaderBytes + numBytes);
    auto* bytes = static_cast<juce::uint8*> (frame.getData());
    const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (frameMagic),
                                     juce::ByteOrder::swapIfBigEndian ((juce::uint32) numBytes) };
    std::memcpy (bytes, header, sizeof (header));
    if (numBytes > 0)
        std::memcpy (bytes + frameHeaderBytes, payload, numBytes);
    return frame;
}

juce::MemoryBlock encodeFrame (const juce::String& text)
{
    return encodeFrame (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

FrameDecoder::Result FrameDecoder::feed (const void* data, size_t numBytes,
                                         const std::function<void (juce::MemoryBlock&&)>& onFrame)
{
    auto* in = static_cast<const juce::uint8*> (data);
    while (numBytes > 0)
    {
        // A bodySize of 0 means the header is still being collected. Either part may arrive in
        // pieces: if a 13-byte frame comes as 6 and 7 bytes, the first call stores 6 header bytes
        // and returns ok, the second takes the missing 2 and then the 5 of the body.
        if (bodySize == 0)
        {
            const auto take = std::min (numBytes, (size_t) frameHeaderBytes - headerFill);
            std::memcpy (header + headerFill, in, take);
            headerFill += take;
            in += take;
            numBytes -= take;
            if (headerFill < (size_t) frameHeaderBytes)
                break;

            const auto magic = juce::ByteOrder::littleEndianInt (header);
            // As a signed number, a length of 0x80000000 or more turns negative and fails the test
            // below.
            const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (header + 4);
            // Checked before body is sized, so a peer cannot make it grow beyond the cap.
            // headerFill stays at 8 on failure, so feeding more bytes finds the same bad header
            // again.
            if (magic != frameMagic || length <= 0 || length > maxFramePayloadBytes)
                return Result::badHeader;
            headerFill = 0;
            bodySize = (size_t) length;
            bodyFill = 0;
            body.setSize (bodySize, false);
        }

        const auto take = std::min (numBytes, bodySize - bodyFill);
        std::memcpy (static_cast<juce::uint8*> (body.getData()) + bodyFill, in, take);
        bodyFill += take;
        in += take;
        numBytes -= take;
        if (bodyFill == bodySize)
        {
            // Swapping hands the payload over without a copy, and the state is reset before
            // onFrame runs, so the decoder is then ready for the next header.
            juce::MemoryBlock complete;
            complete.swapWith (body);
            bodySize = bodyFill = 0;
            onFrame (std::move (complete));
        }
    }
    return Result::ok;
}

//==============================================================================
/** What a posted callback needs to know when it finally runs on the message thread. One per
    connection session, so callbacks of an old session never reach a new one. */
struct FrameConnection::Shared
{
    explicit Shared (FrameConnection& c) : owner (&c) {}
    std::atomic<FrameConnection*> owner; // cleared by disconnect()
    std::atomic<size_t> pendingIncomingBytes { 0 };
};

FrameConnection::FrameConnection (Callbacks& c) : callbacks (c) {}

FrameConnection::~FrameConnection() { disconnect(); }

bool FrameConnection::connectToLoopback (int port, int timeoutMs)
{
    // Ends an earlier session first, so its thread is joined and its handles are closed before new
    // ones replace them.
    disconnect();
    if (port <= 0 || port > 65535)
        return false;

    int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    configureStreamSocket (fd);

    auto address = loopbackAddress (port);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        // The socket is non-blocking, so EINPROGRESS is the normal answer while the connection is
        // being made.
        if (errno != EINPROGRESS)
        {
            ::close (fd);
            return false;
        }
        // Becoming writable only says the attempt is over; SO_ERROR tells whether it succeeded. A
        // timeout makes poll() return 0 and counts as failure.
        pollfd p { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t length = sizeof (error);
        if (::poll (&p, 1, timeoutMs) != 1 || ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0
            || error != 0)
        {
            ::close (fd);
            return false;
        }
    }
    if (start (fd))
        return true;
    ::close (fd);
    return false;
}

// Needs a connection that is not running: start() assigns to thread, and assigning over a
// std::thread that is still joinable terminates the program.
bool FrameConnection::adoptSocket (int fd)
{
    configureStreamSocket (fd);
    return start (fd);
}

bool FrameConnection::start (int fd)
{
    if (! openWakePipe (wakePipe))
        return false;
    // Everything run() reads is set before the thread starts. Setting connected afterwards could
    // overwrite the false of a connection lost at once.
    socketHandle = fd;
    shared = std::make_shared<Shared> (*this);
    stopRequested = false;
    overflowed = false;
    connected = true;
    thread = std::thread ([this, fd, wakeFd = wakePipe[0]] { run (fd, wakeFd); });
    return true;
}

// Can be called repeatedly or without a session, as handles of -1 are skipped. The join cannot
// deadlock with the message thread, because run() posts its callbacks without waiting for them.
void FrameConnection::disconnect()
{
    stopRequested = true;
    wake (wakePipe[1]);
    if (thread.joinable())
        thread.join();
    // Callbacks already posted still hold the Shared object; finding no owner in it, they do
    // nothing.
    if (shared != nullptr)
        shared->owner = nullptr;
    shared.reset();
    // Closed only after the join, so run() never polls a number that has been reused.
    closeHandle (socketHandle);
    closeHandle (wakePipe[0]);
    closeHandle (wakePipe[1]);
    connected = false;
    const std::lock_guard<std::mutex> sl (queueLock);
    // Frames not yet written are dropped here; flush() beforehand gives them time to leave.
    queue.clear();
    queuedBytes = 0;
}

void FrameConnection::flush (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (connected && juce::Time::getMillisecondCounter() < deadline)
    {
        {
            const std::lock_guard<std::mutex> sl (queueLock);
            // Counts the frame being written too, so 0 means the system has taken every byte, not
            // that the peer has read them.
            if (queuedBytes == 0)
                return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool FrameConnection::sendMessage (const juce::String& text)
{
    return sendMessage (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool FrameConnection::sendMessage (const juce::MemoryBlock& payload)
{
    if (! connected || payload.getSize() == 0 || payload.getSize() > (size_t) maxFramePayloadBytes)
        return false;
    {
        const std::lock_guard<std::mutex> sl (queueLock);
        // A full-size frame takes 16392 bytes, so 31 of them fit in the 524288 allowed and a 32nd
        // overflows. The flag stays set until the next start(), and run() treats it as a lost
        // connection.
        if (queuedBytes + payload.getSize() + frameHeaderBytes > maxQueuedOutgoingBytes)
            overflowed = true;
        else
        {
            queue.push_back (encodeFrame (payload.getData(), payload.getSize()));
            queuedBytes += queue.back().getSize();
        }
    }
    wake (wakePipe[1]);
    return ! overflowed;
}

int FrameConnection::getLocalPort() const
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    if (socketHandle < 0 || ::getsockname (socketHandle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return -1;
    return ntohs (address.sin_port);
}

void FrameConnection::run (int fd, int wakeFd)
{
    // Its own reference keeps the session's object alive for callbacks that run after disconnect()
    // has let go of it.
    const auto session = shared;
    auto post = [session] (std::function<void (FrameConnection&)> call) {
        juce::MessageManager::callAsync ([session, call = std::move (call)] {
            if (auto* owner = session->owner.load())
                call (*owner);
        });
    };

    // Posted before anything is read, so it comes ahead of the session's frames in the message
    // queue.
    post ([] (FrameConnection& c) { c.callbacks.frameConnectionMade(); });

    FrameDecoder decoder;
    juce::MemoryBlock writing;
    size_t writeOffset = 0;
    bool lost = false;
    std::vector<juce::uint8> buffer (16384);

    auto deliver = [&] (juce::MemoryBlock&& frame) {
        const auto size = frame.getSize();
        // Payload bytes count from here until their callback runs: 64 full payloads of 16384 bytes
        // make exactly 1048576 and pass, a further byte does not.
        if (session->pendingIncomingBytes.fetch_add (size) + size > maxPendingIncomingBytes)
        {
            lost = true; // the peer writes faster than this instance can read: a flood
            return;
        }
        post ([size, payload = std::move (frame)] (FrameConnection& c) {
            // Subtracted before the callback, which may call disconnect() and so reset shared.
            c.shared->pendingIncomingBytes -= size;
            c.callbacks.frameReceived (payload);
        });
    };

    while (! stopRequested && ! lost)
    {
        if (writing.getSize() == 0)
        {
            const std::lock_guard<std::mutex> sl (queueLock);
            if (! queue.empty())
            {
                writing = std::move (queue.front());
                queue.pop_front();
                writeOffset = 0;
            }
        }

        // POLLOUT is asked for only with a frame in hand; an idle socket is nearly always
        // writable, and poll() would return at once, over and over.
        pollfd fds[2] = { { fd, (short) (POLLIN | (writing.getSize() > 0 ? POLLOUT : 0)), 0 }, { wakeFd, POLLIN, 0 } };
        if (::poll (fds, 2, 1000) < 0 && errno != EINTR)
            lost = true;
        if (overflowed)
            lost = true;
        if (fds[1].revents != 0)
            drain (wakeFd);
        if (stopRequested || lost)
            break;

        // A hang-up or an error goes through recv() as well, which hands over data still waiting
        // before it reports the end.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            // Read what is there, a bounded amount per turn so writes are not starved.
            for (int turn = 0; turn < 8 && ! lost; ++turn)
            {
                const auto n = ::recv (fd, buffer.data(), buffer.size(), 0);
                if (n > 0)
                {
                    if (decoder.feed (buffer.data(), (size_t) n, deliver) != FrameDecoder::Result::ok)
                        lost = true;
                }
                else if (n == 0)
                    lost = true; // end of stream; a frame cut short is never delivered
                else if (errno == EINTR)
                    continue;
                else
                {
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        lost = true;
                    break;
                }
            }
        }

        while (! lost && writing.getSize() > 0)
        {
            const auto n = ::send (fd, static_cast<const char*> (writing.getData()) + writeOffset,
                                   writing.getSize() - writeOffset, sendFlags);
            if (n > 0)
            {
                writeOffset += (size_t) n;
                if (writeOffset == writing.getSize())
                {
                    // The frame's bytes leave the count only now that its last byte is out, which
                    // is what flush() relies on. The next frame is taken under the same lock.
                    const std::lock_guard<std::mutex> sl (queueLock);
                    queuedBytes -= writing.getSize();
                    writing.reset();
                    if (! queue.empty())
                    {
                        writing = std::move (queue.front());
                        queue.pop_front();
                        writeOffset = 0;
                    }
                }
            }
            else if (n < 0 && errno == EINTR)
                continue;
            else
            {
                // A full socket buffer is no error: writing and writeOffset keep their place, and
                // POLLOUT resumes the frame there.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    lost = true;
                break;
            }
        }
    }

    if (lost && ! stopRequested)
    {
        // Cleared before the callback is posted, so sendMessage() already refuses by then. The
        // socket stays open until disconnect().
        connected = false;
        post ([] (FrameConnection& c) { c.callbacks.frameConnectionLost(); });
    }
}

//==============================================================================
bool LoopbackListener::start (int port, AcceptHandler handler)
{
    stop();
    if (port <= 0 || port > 65535)
        return false;

    int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // A waiting connection can vanish between poll() and accept(); on a blocking socket accept()
    // would then hang and stop() with it.
    makeNonBlocking (fd);
    int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

    auto address = loopbackAddress (port);
    // The pipe is opened last, so on any failure here there is only fd to close.
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (fd, listenBacklog) != 0 || ! openWakePipe (wakePipe))
    {
        ::close (fd);
        return false;
    }

    listenHandle = fd;
    // The thread gets copies of the handles and owns the handler, so it touches no member of the
    // listener. The wake byte is never drained, as it ends the thread.
    thread = std::thread ([fd, wakeFd = wakePipe[0], handler = std::move (handler)] {
        juce::Thread::setCurrentThreadName ("Panner link accept");
        for (;;)
        {
            pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const int client = ::accept (fd, nullptr, nullptr);
            if (client < 0)
            {
                // Out of descriptors or memory, the connection may stay pending and poll() would
                // report it again at once; the pause keeps that from becoming a busy loop.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                continue;
            }
            ::fcntl (client, F_SETFD, ::fcntl (client, F_GETFD) | FD_CLOEXEC);
            // True passes ownership of the socket to the handler; after false it is still ours to
            // close.
            if (! handler (client))
                ::close (client);
        }
    });
    return true;
}

// Waits for a handler that is still running, so it must not be called from the handler itself.
void LoopbackListener::stop()
{
    wake (wakePipe[1]);
    if (thread.joinable())
        thread.join();
    closeHandle (listenHandle);
    closeHandle (wakePipe[0]);
    closeHandle (wakePipe[1]);
}
} // namespace vanto::link
