#include "json/reader.hpp"

#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace sdk_core::json {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For a number text that the double conversion found out of range: true when its magnitude is
// too large (an error), false when it is too small (it reads as zero).
bool magnitude_too_large(std::string_view text) noexcept {
    std::size_t i = 0;
    if (text[i] == '-') ++i;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::string_view int_part = text.substr(int_start, i - int_start);
    std::string_view frac;
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        frac = text.substr(start, i - start);
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    std::int64_t first_digit_power = 0;
    if (int_part != "0") {
        first_digit_power = static_cast<std::int64_t>(int_part.size()) - 1 + exponent;
    } else {
        const auto z = frac.find_first_not_of('0');
        if (z == std::string_view::npos) return false;
        first_digit_power = -static_cast<std::int64_t>(z) - 1 + exponent;
    }
    return first_digit_power > 0;
}

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    bool read_value(Value& out);

    void skip_whitespace() noexcept {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }
    [[nodiscard]] bool at_end() const noexcept { return pos_ >= s_.size(); }
    [[nodiscard]] std::size_t position() const noexcept { return pos_; }

    bool fail(std::string_view what) {
        what_ = what;
        return false;
    }

    [[nodiscard]] Error error() const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        const std::size_t end = pos_ < s_.size() ? pos_ : s_.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return Error::text(fmt::format("{} at line {} column {}", what_, line, end - line_start + 1),
                           TextSource::Json);
    }

private:
    struct Frame {
        Value container;
        std::string key;  // the key whose value is being read (objects)
    };

    bool read_scalar(Value& out);
    bool read_key(std::string& key);
    bool read_string(std::string& out);
    bool read_escape(std::string& out);
    bool read_hex4(std::uint32_t& out);
    bool read_number(Value& out);
    bool read_literal(std::string_view word, Value value, Value& out);

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string_view what_ = "invalid JSON";
};

// Iterative, so the depth of the input costs heap, not stack.
bool Reader::read_value(Value& out) {
    std::vector<Frame> stack;
    constexpr std::size_t usual_depth = 8;  // room taken once, when the first container opens
    for (;;) {
        skip_whitespace();
        if (at_end()) return fail("unexpected end of input while parsing a value");
        Value done;
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
            if (stack.size() >= max_depth) return fail("recursion limit exceeded");
            ++pos_;
            const bool object = c == '{';
            if (stack.empty()) stack.reserve(usual_depth);
            stack.push_back(Frame{Value(object ? Value::value_t::object : Value::value_t::array), {}});
            skip_whitespace();
            if (!at_end() && s_[pos_] == (object ? '}' : ']')) {
                ++pos_;
                done = std::move(stack.back().container);
                stack.pop_back();
            } else if (object) {
                if (!read_key(stack.back().key)) return false;
                continue;
            } else {
                continue;
            }
        } else if (!read_scalar(done)) {
            return false;
        }
        // Attach the finished value to its container; close every container that ends here.
        for (;;) {
            if (stack.empty()) {
                out = std::move(done);
                return true;
            }
            Frame& top = stack.back();
            const bool object = top.container.is_object();
            if (object) {
                top.container.get_ref<Value::object_t&>().insert_or_assign(std::move(top.key), std::move(done));
            } else {
                top.container.get_ref<Value::array_t&>().push_back(std::move(done));
            }
            skip_whitespace();
            if (at_end()) {
                return fail(object ? "unexpected end of input while parsing an object"
                                   : "unexpected end of input while parsing a list");
            }
            const char d = s_[pos_];
            if (d == ',') {
                ++pos_;
                if (object && !read_key(top.key)) return false;
                break;  // on to the next value
            }
            if (d != (object ? '}' : ']')) return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++pos_;
            done = std::move(top.container);
            stack.pop_back();
        }
    }
}

bool Reader::read_key(std::string& key) {
    skip_whitespace();
    if (at_end()) return fail("unexpected end of input while parsing an object");
    if (s_[pos_] != '"') return fail("key must be a string");
    key.clear();
    if (!read_string(key)) return false;
    skip_whitespace();
    if (at_end()) return fail("unexpected end of input while parsing an object");
    if (s_[pos_] != ':') return fail("expected `:`");
    ++pos_;
    return true;
}

bool Reader::read_scalar(Value& out) {
    const char c = s_[pos_];
    if (c == '"') {
        std::string text;
        if (!read_string(text)) return false;
        out = Value(std::move(text));
        return true;
    }
    if (c == '-' || is_digit(c)) return read_number(out);
    if (c == 't') return read_literal("true", Value(true), out);
    if (c == 'f') return read_literal("false", Value(false), out);
    if (c == 'n') return read_literal("null", Value(nullptr), out);
    return fail("expected value");
}

bool Reader::read_literal(std::string_view word, Value value, Value& out) {
    const std::string_view here = s_.substr(pos_, word.size());
    if (here != word) {
        if (here.size() < word.size() && word.starts_with(here)) {
            pos_ = s_.size();
            return fail("unexpected end of input while parsing a value");
        }
        return fail("expected value");
    }
    pos_ += word.size();
    out = std::move(value);
    return true;
}

bool Reader::read_string(std::string& out) {
    ++pos_;  // the opening quotation mark
    for (;;) {
        const std::size_t start = pos_;
        while (pos_ < s_.size()) {
            const auto b = static_cast<unsigned char>(s_[pos_]);
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
            ++pos_;
        }
        out.append(s_.data() + start, pos_ - start);
        if (at_end()) return fail("unexpected end of input while parsing a string");
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b == '"') {
            ++pos_;
            return true;
        }
        if (b == '\\') {
            if (!read_escape(out)) return false;
        } else if (b < 0x20) {
            return fail("control character in string");
        } else {
            const int n = text::sequence_at(s_, pos_);
            if (n < 0) return fail("invalid UTF-8 in string");
            out.append(s_.data() + pos_, static_cast<std::size_t>(n));
            pos_ += static_cast<std::size_t>(n);
        }
    }
}

bool Reader::read_escape(std::string& out) {
    ++pos_;  // the reverse solidus
    if (at_end()) return fail("unexpected end of input while parsing a string");
    const char c = s_[pos_++];
    switch (c) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: --pos_; return fail("invalid escape");
    }
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
        pos_ += 2;
        std::uint32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

bool Reader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail("unexpected end of input while parsing a string");
        const int h = hex_value(s_[pos_]);
        if (h < 0) return fail("invalid escape");
        out = out * 16 + static_cast<std::uint32_t>(h);
        ++pos_;
    }
    return true;
}

bool Reader::read_number(Value& out) {
    const std::size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("unexpected end of input while parsing a number");
    if (s_[pos_] == '0') {
        ++pos_;
        if (!at_end() && is_digit(s_[pos_])) return fail("invalid number");
    } else if (is_digit(s_[pos_])) {
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
    } else {
        return fail("invalid number");
    }
    const std::size_t int_end = pos_;
    bool whole = true;
    if (!at_end() && s_[pos_] == '.') {
        ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        whole = false;
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        whole = false;
    }
    const std::string_view text = s_.substr(start, pos_ - start);

    if (whole) {
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t i = start + (negative ? 1 : 0); i < int_end; ++i) {
            const auto digit = static_cast<std::uint64_t>(s_[i] - '0');
            if (magnitude > (max - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;  // of the most negative integer
        if (fits && !negative) {
            out = Value(magnitude);
            return true;
        }
        if (fits && magnitude != 0 && magnitude <= min_magnitude) {
            out = Value(magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(magnitude));
            return true;
        }
        // "-0" and integers beyond both ranges are doubles.
    }
    double d = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
        if (magnitude_too_large(text)) {
            pos_ = start;
            return fail("number out of range");
        }
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        pos_ = start;
        return fail("invalid number");
    }
    out = Value(d);
    return true;
}

}  // namespace

Result<std::pair<Value, std::size_t>> parse_prefix(std::string_view text) {
    try {
        Reader reader(text);
        Value value;
        if (!reader.read_value(value)) return std::unexpected(reader.error());
        return std::pair<Value, std::size_t>{std::move(value), reader.position()};
    } catch (const std::exception& e) {  // memory exhausted
        return std::unexpected(Error::text(fmt::format("cannot read JSON: {}", e.what()), TextSource::Json));
    }
}

Result<Value> parse(std::string_view text) {
    try {
        Reader reader(text);
        Value value;
        if (!reader.read_value(value)) return std::unexpected(reader.error());
        reader.skip_whitespace();
        if (!reader.at_end()) {
            reader.fail("trailing characters");
            return std::unexpected(reader.error());
        }
        return value;
    } catch (const std::exception& e) {  // memory exhausted
        return std::unexpected(Error::text(fmt::format("cannot read JSON: {}", e.what()), TextSource::Json));
    }
}

}  // namespace sdk_core::json
