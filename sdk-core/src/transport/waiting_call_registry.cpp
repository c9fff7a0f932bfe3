/*
 * Keeps a map from request id to the connection tag and shared ReplySlot of the call waiting for
 * it, all under one mutex. A connection must be opened before calls can register on it. resolve
 * and fail first take the entry out under the lock, then fill its slot. cancel_all closes the
 * connection and sweeps its entries. Slots are always put into or closed after the lock is
 * released, whether in resolve, fail, cancel_all or when a duplicate registration replaces an
 * entry.
 */
#include "transport/waiting_call_registry.hpp"

#include <vector>

#include "logging/log.hpp"
#include "logging/redact.hpp"

namespace sdk_core::transport {
namespace {

constexpr const char* kTarget = "sdk_core::transport::waiting_call_registry";

// The log form of a reply body; secrets masked.
std::string raw(json::Node body) {
    // The whole body passes through logging::masked, so only the masked form ever reaches a log
    // line.
    return "Raw(" + logging::masked(body) + ")";
}

}  // namespace

void WaitingCallRegistry::open(ConnectionTag connection) {
    std::lock_guard lock(mutex_);
    // Opening a tag that is already open changes nothing.
    open_.insert(connection);
}

Result<ReplyReceiver> WaitingCallRegistry::register_call(std::string id, ConnectionTag connection,
                                                         std::weak_ptr<CallerReading> reading) {
    // The slot is created before the lock is taken, which keeps the allocation out of the critical
    // section.
    auto slot = std::make_shared<ReplySlot>();
    std::shared_ptr<ReplySlot> replaced;
    {
        std::lock_guard lock(mutex_);
        // Registration is refused both for a tag never opened and for one that cancel_all has
        // already closed.
        if (!open_.contains(connection)) return std::unexpected(TransportError::ConnectionClosed);
        SDK_LOG_TRACE(kTarget, "registered \"{}\"", id);
        auto [it, added] = calls_.try_emplace(std::move(id), Entry{connection, slot});
        // On a duplicate id, the old entry's slot is swapped out and kept so it can be closed
        // after the lock is released.
        if (!added) replaced = std::exchange(it->second, Entry{connection, slot}).slot;
    }
    // Closing the replaced slot ends its waiter's wait at once, instead of leaving it waiting
    // until its timeout.
    if (replaced) replaced->close();
    return ReplyReceiver(std::move(slot), std::move(reading));
}

void WaitingCallRegistry::deregister(const std::string& id) {
    SDK_LOG_TRACE(kTarget, "Deregistering call");
    std::lock_guard lock(mutex_);
    // Erasing an unknown id is a no-op.
    calls_.erase(id);
}

std::optional<WaitingCallRegistry::Entry> WaitingCallRegistry::take(ConnectionTag connection, const std::string& id) {
    std::lock_guard lock(mutex_);
    SDK_LOG_TRACE(kTarget, "response callid: \"{}\"", id);
    auto it = calls_.find(id);
    // An id that matches but belongs to another connection stays in the map untouched, so a late
    // reply for an old connection can neither reach nor remove a newer call with the same id.
    if (it == calls_.end() || it->second.connection != connection) return std::nullopt;
    Entry entry = std::move(it->second);
    calls_.erase(it);
    return entry;
}

ResolveOutcome WaitingCallRegistry::put(Entry& entry, ReplyItem item) {
    // Any slot answer other than Delivered, including the slot's own NotWaiting, is reported as
    // WaiterGone.
    return entry.slot->put(std::move(item)) == ReplySlot::Put::Delivered ? ResolveOutcome::Delivered
                                                                          : ResolveOutcome::WaiterGone;
}

ResolveOutcome WaitingCallRegistry::resolve(ConnectionTag connection, const std::string& id, json::Document body) {
    // The body is logged masked, before the lookup.
    SDK_LOG_TRACE(kTarget, "Resolving call: {}", raw(body));
    auto entry = take(connection, id);
    if (!entry) {
        // Every miss, whether a duplicate, an unknown id or the wrong connection, is logged with
        // this same duplicate wording.
        SDK_LOG_WARN(kTarget, "duplicate requestID, {} {}", id, raw(body));
        return ResolveOutcome::NotWaiting;
    }
    return put(*entry, std::move(body));
}

ResolveOutcome WaitingCallRegistry::fail(ConnectionTag connection, const std::string& id, Error error) {
    auto entry = take(connection, id);
    if (!entry) return ResolveOutcome::NotWaiting;
    return put(*entry, std::unexpected(std::move(error)));
}

void WaitingCallRegistry::cancel_all(ConnectionTag connection) {
    SDK_LOG_TRACE(kTarget, "Cancelling outstanding method calls");
    std::vector<std::pair<std::string, Entry>> cancelled;
    {
        std::lock_guard lock(mutex_);
        // The tag is removed from open_ under the same lock as the sweep, so no register_call on
        // this connection can slip in after the sweep has run.
        open_.erase(connection);
        for (auto it = calls_.begin(); it != calls_.end();) {
            if (it->second.connection == connection) {
                cancelled.emplace_back(it->first, std::move(it->second));
                it = calls_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [id, entry] : cancelled) {
        SDK_LOG_TRACE(kTarget, "Telling waiting method call \"{}\" that the connection closed", id);
        // A waiter that already released its receiver cannot be told, which is only traced.
        if (entry.slot->put(std::unexpected(Error(TransportError::ConnectionClosed))) != ReplySlot::Put::Delivered) {
            SDK_LOG_TRACE(kTarget, "Couldn't send ConnectionClosed to waiting method call: \"{}\" because SendError {{ .. }}",
                          id);
        }
    }
}

std::size_t WaitingCallRegistry::size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::optional<ReplyItem> wait_for_reply(ReplyReceiver& receiver, std::chrono::nanoseconds timeout) {
    // A timeout and a closed slot both come back as nothing, so the caller cannot tell them apart.
    auto item = receiver.recv_timeout(timeout);
    if (!item) return std::nullopt;
    return std::move(*item);
}

}  // namespace sdk_core::transport
