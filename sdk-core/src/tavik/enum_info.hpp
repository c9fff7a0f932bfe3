// Reflection of the domain enumerations: their names and variant names, in declaration
// order, for record texts, log lines and the Python classes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace sdk_core::tavik {

template <class E>
struct EnumInfo;  // specialised by TAVIK_DECLARE_ENUM

template <class E>
concept DomainEnum = requires { EnumInfo<E>::names; };

// The variant's name exactly as declared ("Buy", "IntradayOdd").
template <DomainEnum E>
constexpr std::string_view name(E e) noexcept {
    const auto i = static_cast<std::size_t>(e);
    return i < EnumInfo<E>::names.size() ? EnumInfo<E>::names[i] : std::string_view{};
}

// The variant's integer value: its declaration position.
template <DomainEnum E>
constexpr std::int64_t position(E e) noexcept {
    return static_cast<std::int64_t>(e);
}

template <DomainEnum E>
constexpr std::size_t variant_count() noexcept {
    return EnumInfo<E>::names.size();
}

}  // namespace sdk_core::tavik


// Variants are formatted as their bare names; width and fill requests are ignored.
template <sdk_core::tavik::DomainEnum E>
struct fmt::formatter<E> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
    template <class Ctx>
    auto format(E e, Ctx& ctx) const {
        auto n = sdk_core::tavik::name(e);
        return std::copy(n.begin(), n.end(), ctx.out());
    }
};
