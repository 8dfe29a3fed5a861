/*
 * Relays loopback TCP connections to a PostgreSQL port on a single worker thread, splitting each
 * client's byte stream into protocol messages so that every COMMIT can be counted and treated as
 * scripted for its ordinal. The constructor binds a free port and starts Loop, which polls the
 * listener, a wake pipe and each pair's sockets, and hands readable sockets to FromClient or
 * FromServer; FromClient feeds PassMessages. The public setters run on other threads: they store
 * requests under m_mutex and write to the wake pipe, and Loop picks them up on its next pass.
 * m_pairs is touched only by Loop, and by the destructor once the thread has joined.
 */
#include "postgresrelay.h"

#include <QByteArray>

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The protocol's start-up requests that another start-up message follows.
constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssRequest = 80877104;

// Casting to unsigned char keeps high bytes from sign-extending; bytes 00 00 00 0C give 12.
quint32 BigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Partial sends resume at nDone until the whole buffer is out; a failed or zero-byte send returns
// false, and callers then end the pair.
bool WriteAll(int nFd, const char *pData, size_t nSize)
{
    for (size_t nDone = 0; nDone < nSize;) {
        // A client that went away is no signal to this process.
        const ssize_t nWritten = ::send(nFd, pData + nDone, nSize - nDone, MSG_NOSIGNAL);
        if (nWritten <= 0)
            return false;
        nDone += size_t(nWritten);
    }
    return true;
}

// Whether a simple query ('Q') or a parse ('P') message of the client is a
// COMMIT.
bool IsCommit(char cType, const char *pBody, size_t nBody)
{
    // A 'Q' body is a NUL-ended query; a 'P' body is a NUL-ended statement name followed by the
    // NUL-ended query. Either way, " commit ; " becomes "COMMIT ;", then "COMMIT ", then "COMMIT".
    QByteArray text;
    if (cType == 'Q') {
        text = QByteArray(pBody, int(qstrnlen(pBody, uint(nBody))));
    } else if (cType == 'P') {
        const size_t nName = qstrnlen(pBody, uint(nBody));
        // No byte after the name's terminator means there is no query text.
        if (nName + 1 >= nBody)
            return false;
        text = QByteArray(pBody + nName + 1, int(qstrnlen(pBody + nName + 1, uint(nBody - nName - 1))));
    } else {
        return false;
    }
    text = text.trimmed().toUpper();
    if (text.endsWith(';'))
        text.chop(1);
    return text.trimmed() == "COMMIT";
}

} // namespace

CPostgresRelay::CPostgresRelay(int nTargetPort)
    : m_nTargetPort(nTargetPort)
{
    // The address stays zeroed apart from the host, so the port is 0 and the kernel picks one,
    // which getsockname reads back. On any failure the constructor returns with m_nPort 0 and no
    // thread.
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(m_nListen, 8) != 0
        || ::getsockname(m_nListen, reinterpret_cast<sockaddr *>(&address), &nLength) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Loop(); });
}

CPostgresRelay::~CPostgresRelay()
{
    // Waking makes poll return at once. The join must come before the pairs are closed because
    // they belong to the loop thread.
    m_bStop = true;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    for (SPair &pair : m_pairs)
        Close(pair);
    for (int nFd : {m_nListen, m_wake[0], m_wake[1]}) {
        if (nFd >= 0)
            ::close(nFd);
    }
}

void CPostgresRelay::Silence(int nMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Loop marks only the pairs that exist when it takes this request; a later call restarts
        // the bound.
        m_nSilenceMs = nMs;
        m_bSilenceAsked = true;
    }
    Wake();
}

void CPostgresRelay::OnCommit(int nCommit, ECommit action, int nHoldMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second call for the same ordinal replaces the first. No wake is needed because the map is
    // read only when a COMMIT arrives.
    m_actions.insert(nCommit, SAction{action, nHoldMs});
}

void CPostgresRelay::OnHold(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onHold = std::move(fn);
}

void CPostgresRelay::BeginHold(SPair &pair, int nHoldMs)
{
    pair.nHoldMs = nHoldMs;
    pair.heldFor.start();
    ++m_nHeld;
    std::function<void()> onHold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The callback is copied under the lock and run outside it, so it may call the setters
        // without deadlock. It runs inside Loop, so nothing more is relayed until it returns.
        onHold = m_onHold;
    }
    if (onHold)
        onHold();
}

void CPostgresRelay::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The next loop pass ends every hold, whatever its nHoldMs.
        m_bReleaseAsked = true;
    }
    Wake();
}

void CPostgresRelay::Wake()
{
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
}

int CPostgresRelay::ConnectTarget() const
{
    const int nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(m_nTargetPort));
    // This is a blocking connect; on -1 the caller closes the accepted client.
    if (nFd >= 0 && ::connect(nFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
        return nFd;
    if (nFd >= 0)
        ::close(nFd);
    return -1;
}

void CPostgresRelay::Close(SPair &pair)
{
    for (int *pFd : {&pair.nClient, &pair.nServer}) {
        if (*pFd >= 0)
            ::close(*pFd);
        *pFd = -1;
    }
}

void CPostgresRelay::EndHold(SPair &pair)
{
    // The early return keeps m_nHeld from being decremented twice for the same pair.
    if (!pair.bHeld && !pair.bSwallowed && !pair.bDelayed)
        return;
    const bool bSwallowed = pair.bSwallowed;
    if (pair.bDelayed) {
        pair.bDelayed = false;
        // A server that went meanwhile never gets it; a client that went
        // leaves nothing more to carry.
        if (pair.nServer < 0 || !WriteAll(pair.nServer, pair.delayed.data(), pair.delayed.size())
            || pair.nClient < 0)
            Close(pair);
        pair.delayed.clear();
    }
    pair.bHeld = false;
    pair.bSwallowed = false;
    --m_nHeld;
    // A swallowed COMMIT's client learns nothing but the end.
    if (bSwallowed)
        Close(pair);
}

bool CPostgresRelay::FromServer(SPair &pair)
{
    char buffer[16384];
    const ssize_t nRead = ::read(pair.nServer, buffer, sizeof(buffer));
    if (nRead <= 0)
        return false;
    // The server answers an SSL or GSS request with a single byte. 'S' or 'G' means the rest is
    // encrypted and is passed opaque; any other byte leaves bStartup set, so the next start-up
    // message is parsed.
    if (pair.bAwaitingSsl) {
        pair.bAwaitingSsl = false;
        if (buffer[0] == 'S' || buffer[0] == 'G')
            pair.bOpaque = true;
    }
    return WriteAll(pair.nClient, buffer, size_t(nRead));
}

bool CPostgresRelay::FromClient(SPair &pair)
{
    char buffer[16384];
    const ssize_t nRead = ::read(pair.nClient, buffer, sizeof(buffer));
    if (nRead <= 0)
        return false;
    if (pair.bOpaque)
        return WriteAll(pair.nServer, buffer, size_t(nRead));
    // Bytes that arrive after a delayed COMMIT are stored unparsed, so any COMMIT among them is
    // neither counted nor acted on.
    if (pair.bDelayed) {
        pair.delayed.insert(pair.delayed.end(), buffer, buffer + nRead);
        return true;
    }
    pair.pending.insert(pair.pending.end(), buffer, buffer + nRead);
    return PassMessages(pair);
}

bool CPostgresRelay::PassMessages(SPair &pair)
{
    size_t nAt = 0;
    bool bOk = true;
    while (bOk && !pair.bSwallowed) {
        const size_t nLeft = pair.pending.size() - nAt;
        const char *p = pair.pending.data() + nAt;
        if (pair.bOpaque) {
            bOk = WriteAll(pair.nServer, p, nLeft);
            nAt = pair.pending.size();
            break;
        }
        // Start-up messages carry no type byte: a 4-byte length that counts itself, then a 4-byte
        // code. The code waits here until the whole message is buffered.
        if (pair.bStartup) {
            if (nLeft < 8)
                break;
            const quint32 nLength = BigEndian32(p);
            if (nLength < 8 || nLeft < nLength)
                break;
            const quint32 nCode = BigEndian32(p + 4);
            if (nCode == kSslRequest || nCode == kGssRequest)
                pair.bAwaitingSsl = true;
            else
                pair.bStartup = false;
            bOk = WriteAll(pair.nServer, p, nLength);
            nAt += nLength;
            continue;
        }
        if (nLeft < 5)
            break;
        // A typed message is one type byte plus a length that counts itself but not the type byte.
        // A 'Q' of length 11 holds "COMMIT\0" and is 12 bytes in all.
        const quint32 nLength = BigEndian32(p + 1);
        if (nLength < 4 || nLeft < size_t(nLength) + 1)
            break;
        const size_t nTotal = size_t(nLength) + 1;
        bool bDrop = false;
        int nHoldAnswerMs = -1;
        if (IsCommit(p[0], p + 5, nLength - 4)) {
            // The ordinal is shared by all pairs. value() gives Pass for any ordinal that OnCommit
            // never set.
            const int nCommit = ++m_nCommits;
            SAction action;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                action = m_actions.value(nCommit);
            }
            if (action.action == ECommit::Swallow) {
                // The server sees its client go: the transaction ends there.
                ::close(pair.nServer);
                pair.nServer = -1;
                pair.bSwallowed = true;
                BeginHold(pair, action.nHoldMs);
                // Whatever else is pending after a swallowed COMMIT is discarded.
                nAt = pair.pending.size();
                break;
            }
            if (action.action == ECommit::Delay) {
                // This and all that follows wait for the end of the hold.
                pair.bDelayed = true;
                // The COMMIT and everything buffered after it move to delayed; EndHold sends them.
                pair.delayed.assign(p, static_cast<const char *>(pair.pending.data() + pair.pending.size()));
                BeginHold(pair, action.nHoldMs);
                nAt = pair.pending.size();
                break;
            }
            bDrop = action.action == ECommit::Drop;
            if (action.action == ECommit::HoldAnswer) {
                pair.bHeld = true;
                nHoldAnswerMs = action.nHoldMs;
            }
        }
        // For HoldAnswer, bHeld is already set, so the server side is no longer polled. BeginHold
        // comes after the write, so the callback runs once the COMMIT has reached the server.
        bOk = WriteAll(pair.nServer, p, nTotal);
        // Its answer is held from here on.
        if (nHoldAnswerMs >= 0)
            BeginHold(pair, nHoldAnswerMs);
        nAt += nTotal;
        if (bOk && bDrop) {
            // The server's answer then finds no client: the pair ends.
            ::shutdown(pair.nClient, SHUT_RDWR);
            nAt = pair.pending.size();
            break;
        }
    }
    // Only consumed bytes are erased; an incomplete message stays for the next read.
    pair.pending.erase(pair.pending.begin(), pair.pending.begin() + long(std::min(nAt, pair.pending.size())));
    return bOk;
}

void CPostgresRelay::Loop()
{
    QElapsedTimer silentFor;
    int nSilenceMs = 0;
    while (!m_bStop) {
        bool bRelease = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            nSilenceMs = m_nSilenceMs;
            if (m_bSilenceAsked) {
                m_bSilenceAsked = false;
                for (SPair &pair : m_pairs)
                    pair.bSilent = true;
                silentFor.start();
            }
            bRelease = m_bReleaseAsked;
            m_bReleaseAsked = false;
        }
        for (SPair &pair : m_pairs) {
            // A hold ends on Release or once its time has passed; with nHoldMs 0 that is the first
            // pass after any time has elapsed.
            if ((pair.bHeld || pair.bSwallowed || pair.bDelayed)
                && (bRelease || pair.heldFor.elapsed() > pair.nHoldMs))
                EndHold(pair);
        }
        // The bound of the silence: the silent connections are closed.
        if (silentFor.isValid() && silentFor.elapsed() > nSilenceMs) {
            for (SPair &pair : m_pairs) {
                if (pair.bSilent)
                    Close(pair);
            }
            silentFor.invalidate();
        }
        for (auto it = m_pairs.begin(); it != m_pairs.end();) {
            // A delayed COMMIT outlives its client until the hold ends.
            if (it->nClient < 0 && !(it->bDelayed && it->nServer >= 0)) {
                Close(*it);
                if (it->bHeld || it->bSwallowed || it->bDelayed)
                    --m_nHeld;
                it = m_pairs.erase(it);
            } else {
                ++it;
            }
        }

        // The listener and the wake pipe take the first two slots; their owner entries only keep
        // owners aligned with fds.
        std::vector<pollfd> fds{{m_nListen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        std::vector<size_t> owners{0, 0};
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            const SPair &pair = m_pairs[i];
            // Silent and swallowed pairs are not polled, so their input stays unread in the
            // kernel.
            if (pair.bSilent || pair.bSwallowed)
                continue;
            if (pair.nClient >= 0) {
                fds.push_back({pair.nClient, POLLIN, 0});
                owners.push_back(i);
            }
            // A server that ends a delayed pair's session is seen at once.
            if (!pair.bHeld && pair.nServer >= 0 && (pair.nClient >= 0 || pair.bDelayed)) {
                fds.push_back({pair.nServer, POLLIN, 0});
                owners.push_back(i);
            }
        }
        // The 20 ms timeout keeps hold and silence deadlines checked even when no traffic arrives.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[1].revents) {
            char drain[64];
            (void)!::read(m_wake[0], drain, sizeof(drain));
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            SPair &pair = m_pairs[owners[i]];
            // An earlier entry in this pass may already have closed this pair.
            if (pair.nClient < 0 && !pair.bDelayed)
                continue;
            const bool bFromClient = pair.nClient >= 0 && fds[i].fd == pair.nClient;
            if (!bFromClient && fds[i].fd != pair.nServer)
                continue;
            if (bFromClient ? FromClient(pair) : FromServer(pair))
                continue;
            // The server side stays open so that EndHold can still deliver the delayed bytes.
            if (bFromClient && pair.bDelayed) {
                // The client went; its delayed bytes still go.
                ::close(pair.nClient);
                pair.nClient = -1;
            } else {
                Close(pair);
            }
        }
        if (fds[0].revents & POLLIN) {
            // New connections are taken only after existing pairs are served, and they are never
            // silent.
            const int nClient = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            const int nServer = nClient >= 0 ? ConnectTarget() : -1;
            if (nServer >= 0) {
                SPair pair;
                pair.nClient = nClient;
                pair.nServer = nServer;
                m_pairs.push_back(std::move(pair));
            } else if (nClient >= 0) {
                ::close(nClient);
            }
        }
    }
}
