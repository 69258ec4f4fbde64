// The connection bookkeeping the simulator's TCP front ends share: the accept
// loop and the reaping of finished connections. Each front end keeps its own
// connection type (with its socket, a "finished" flag and the thread that
// serves it) in a list guarded by the front end's own lock.
#ifndef LINESIM_CONNECTIONS_H
#define LINESIM_CONNECTIONS_H

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "linesock.h"

namespace linesim {

// Accepts connections on the listener until stop is set. Between waits it
// calls reap(); each accepted socket goes to open(socket), which owns it.
template <class REAP, class OPEN>
void AcceptConnections(SocketHandle listener, const std::atomic<bool> &stop, REAP reap, OPEN open) {
    while (!stop) {
        reap();
        if (WaitReadable(listener, 200) <= 0)
            continue;
        SocketHandle s = Accept(listener);
        if (s == kNoSocket)
            continue;
        open(s);
    }
}

// Asks every connection to stop and shuts its socket down, so that the
// threads serving it wake up and end.
template <class CONNECTION>
void StopConnections(std::mutex &mu, const std::vector<std::shared_ptr<CONNECTION>> &connections) {
    std::lock_guard<std::mutex> hold(mu);
    for (auto &c : connections) {
        c->stop = true;
        ShutdownSocket(c->sock);
    }
}

// Takes the finished connections (every one with all) out of the list under
// the lock, then joins the thread that serves each outside it.
template <class CONNECTION>
void ReapConnections(std::mutex &mu, std::vector<std::shared_ptr<CONNECTION>> &connections, bool all,
                     std::thread CONNECTION::*thread) {
    std::vector<std::shared_ptr<CONNECTION>> done;
    {
        std::lock_guard<std::mutex> hold(mu);
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->finished) {
                done.push_back(*it);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : done)
        if (((*c).*thread).joinable())
            ((*c).*thread).join();
}

}  // namespace linesim

#endif
