#include "probe/delivery_probe.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "callback/delivery.hpp"
#include "class_frame/class.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
using sdk_core::tavik::TransportEvent;

struct ProbeDelivery {
    callback::Delivery delivery;
    callback::CallbackSender pusher;
};

struct ProbeDeliveryDecl {
    using Record = ProbeDelivery;
    static constexpr const char* name = "ProbeDelivery";

    struct constructor {
        static constexpr std::array<const char*, 0> parameters{};
        static Record call() {
            auto [sender, receiver] = sdk_core::channel::unbounded<callback::CallbackMessage>();
            callback::Delivery delivery(std::move(receiver), sender);
            return {std::move(delivery), std::move(sender)};
        }
    };

    // Sends the event of the given kind (its position in TransportEvent::Kind); `payload` is the
    // text that a notice event, or one of a too long custom text, carries.
    struct PushEvent {
        static constexpr const char* name = "push_event";
        static constexpr std::array parameters{"kind", "payload"};
        static constexpr std::size_t required = 1;
        static bool call(const Record& self, std::int32_t kind, std::optional<std::string> payload) {
            const auto event_kind = static_cast<TransportEvent::Kind>(kind);
            TransportEvent event(event_kind);
            if (event_kind == TransportEvent::Kind::Notice) event = TransportEvent::notice(payload.value_or(""));
            if (event_kind == TransportEvent::Kind::UserDefTooLong) {
                event = TransportEvent::user_def_too_long(payload.value_or(""));
            }
            auto pusher = self.pusher;
            return pusher.send(callback::CallbackMessage::of_event(std::move(event))).has_value();
        }
    };

    using methods = cf::Methods<callback::SetOnOrder<Record>, callback::SetOnOrderChanged<Record>,
                                callback::SetOnFilled<Record>, callback::SetOnEvent<Record>, PushEvent>;
};

using ProbeDeliveryClass = cf::Class<ProbeDeliveryDecl>;

}  // namespace

void add_delivery_probe(PyObject* module) { ProbeDeliveryClass::add_to_module(module); }

}  // namespace tavik_oxa::probe
