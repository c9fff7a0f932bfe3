// Pairs each reply from the gateway with the call that waits for it, by request id.
//
// A call registers its id before it sends and receives the reply, or `ConnectionClosed`,
// on a channel of its own. Entries belong to the connection the call was sent on: when
// that connection ends, only its own calls are answered with `ConnectionClosed`.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "error.hpp"
#include "json/document.hpp"
#include "transport/reply_slot.hpp"

namespace sdk_core::transport {

// Names one connection of a connector; never reused.
using ConnectionTag = std::uint64_t;

enum class ResolveOutcome : std::uint8_t {
    Delivered,
    NotWaiting,  // nobody waits for that id on that connection (late, duplicate or unknown)
    WaiterGone,  // the waiting call released its receiving end
};

class WaitingCallRegistry {
public:
    // Lets calls register under the connection until `cancel_all` closes it.
    void open(ConnectionTag connection);

    // The receiving end for the id's reply; `ConnectionClosed` when the connection has ended.
    // A second registration of an id replaces the first, whose wait ends. While it waits,
    // the caller may read the connection itself through `reading`.
    Result<ReplyReceiver> register_call(std::string id, ConnectionTag connection,
                                        std::weak_ptr<CallerReading> reading = {});

    // Withdraws an id whose request was not sent, or whose waiter gave up.
    void deregister(const std::string& id);

    // Hands the body to the call waiting for the id on that connection and removes the entry.
    ResolveOutcome resolve(ConnectionTag connection, const std::string& id, json::Document body);

    // Ends the wait of the call waiting for the id on that connection with `error` (a reply
    // that came but could not be read) and removes the entry; nothing is logged.
    ResolveOutcome fail(ConnectionTag connection, const std::string& id, Error error);

    // Answers every call of the connection with `ConnectionClosed`, removes them, and
    // closes the connection for registration.
    void cancel_all(ConnectionTag connection);

    [[nodiscard]] std::size_t size() const;

private:
    struct Entry {
        ConnectionTag connection;
        std::shared_ptr<ReplySlot> slot;
    };
    std::optional<Entry> take(ConnectionTag connection, const std::string& id);
    static ResolveOutcome put(Entry& entry, ReplyItem item);
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> calls_;
    std::unordered_set<ConnectionTag> open_;
};

// Waits for the reply, at most `timeout`; nothing when the time ran out or when the reply
// can never come.
[[nodiscard]] std::optional<ReplyItem> wait_for_reply(ReplyReceiver& receiver, std::chrono::nanoseconds timeout);

}  // namespace sdk_core::transport
