#pragma once
// Writes one compact JSON object straight into a string, with no tree in between: the
// replies are written on every command, and building and freeing a tree for each cost
// more than all the rest of the loop.
//
// The writer adds only what JSON needs between values (commas, colons, quotes, escapes);
// the caller gives the keys in the order they are to appear.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/window.h"

namespace velto::Shell {

// A text that is not valid UTF-8 cannot be written as a JSON string.
class EncodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class JsonWriter {
public:
    // Appends to `out`, which holds room beyond its text while the writer lives and is
    // cut back to the text written when the writer goes (also when a value threw).
    explicit JsonWriter(std::string& out);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The key of the next member, one of the program's own names (written as it is);
    // its value follows with one of the calls below.
    void key(std::string_view name);

    void value(int64_t number);
    void value(uint64_t number);
    void value(int32_t number) { value(static_cast<int64_t>(number)); }
    void value(bool flag);
    // Quotes and control characters escaped, everything else as it is; throws EncodeError
    // (and leaves a partial text behind) when the text is not valid UTF-8.
    void value(std::string_view text);
    void value(const std::string& text) { value(std::string_view(text)); }
    // A literal would otherwise turn into a Boolean.
    void value(const char* text) = delete;
    // The window object, keys in the order the peer has always been sent.
    void value(const Window& window);
    // A value already in its JSON form, copied as it is.
    void encoded(std::string_view json) {
        room(json.size() + 1);
        separate();
        put(json);
    }

    // A key and its value; an absent optional value leaves out the key too (never null).
    template <class T>
    void member(std::string_view name, const T& value) {
        key(name);
        this->value(value);
    }
    template <class T>
    void member(std::string_view name, const std::optional<T>& value) {
        if (value) member(name, *value);
    }

private:
    // Values are written through a cursor into room made beforehand: one check of the
    // room per value instead of one per piece, as appending to the string would cost.
    void room(std::size_t bytes) {
        if (static_cast<std::size_t>(limit_ - at_) < bytes) grow(bytes);
    }
    // Rare: kept out of line so that room() stays small enough to inline everywhere.
    [[gnu::noinline]] void grow(std::size_t bytes) {
        std::size_t used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(std::max(out_.size() * 2, used + bytes));
        at_ = out_.data() + used;
        limit_ = out_.data() + out_.size();
    }
    void put(char c) { *at_++ = c; }
    void put(std::string_view bytes) {
        bytes.copy(at_, bytes.size());
        at_ += bytes.size();
    }
    void open(char bracket) {
        room(2);
        separate();
        put(bracket);
        afterValue_ = false;
    }
    void close(char bracket) {
        room(1);
        put(bracket);
        afterValue_ = true;
    }
    // A comma before every value but the first one of an object or array, and none after
    // a key. Within room made by the caller, one byte more than the value.
    void separate() {
        if (afterValue_) put(',');
        afterValue_ = true;
    }
    template <class Integer>
    void number(Integer value);

    std::string& out_;
    char* at_;                 // the end of the text written, within out_
    char* limit_;              // the end of the room in out_
    bool afterValue_ = false;  // the last thing written was a whole value
};

// ---- implementation ----

namespace json_writer_detail {

inline constexpr char hexDigits[] = "0123456789abcdef";

// The bytes that do not simply stand for themselves in a JSON string: control
// characters, the quote, the backslash, and every byte of a multi-byte sequence (which
// is checked).
inline constexpr auto special = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one (overlong forms, surrogates and code points past U+10FFFF included).
inline std::size_t sequenceLength(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        unsigned c = byte(i);
        return c >= low && c <= high;
    };
    unsigned lead = byte(at);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

// The escape of a byte below 0x80, or nothing when it stands for itself.
inline std::string_view escapeOf(unsigned char c, char (&buffer)[6]) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        if (c >= 0x20) return {};
        buffer[0] = '\\', buffer[1] = 'u', buffer[2] = '0', buffer[3] = '0';
        buffer[4] = hexDigits[c >> 4], buffer[5] = hexDigits[c & 0xF];
        return {buffer, 6};
    }
}

}  // namespace json_writer_detail

inline JsonWriter::JsonWriter(std::string& out) : out_(out) {
    // Room for a whole reply, usually; more is made as it is needed.
    constexpr std::size_t initialRoom = 2048;
    std::size_t used = out_.size();
    out_.resize(used + initialRoom);
    at_ = out_.data() + used;
    limit_ = out_.data() + out_.size();
}

inline JsonWriter::~JsonWriter() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

inline void JsonWriter::key(std::string_view name) {
    // Keys are the program's own names: nothing in them needs an escape.
    room(name.size() + 4);
    if (afterValue_) put(',');
    put('"');
    put(name);
    put('"');
    put(':');
    afterValue_ = false;
}

template <class Integer>
void JsonWriter::number(Integer value) {
    room(24);
    separate();
    at_ = std::to_chars(at_, limit_, value).ptr;
}

inline void JsonWriter::value(int64_t number) { this->number(number); }
inline void JsonWriter::value(uint64_t number) { this->number(number); }

inline void JsonWriter::value(bool flag) {
    room(6);
    separate();
    put(flag ? std::string_view("true") : std::string_view("false"));
}

inline void JsonWriter::value(std::string_view text) {
    // The longest form of each byte is its six-byte escape.
    room(text.size() * 6 + 3);
    separate();
    put('"');
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t at = 0; at < text.size();) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!json_writer_detail::special[c]) {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            std::size_t length = json_writer_detail::sequenceLength(text, at);
            if (length == 0) throw EncodeError("text is not valid UTF-8");
            at += length;
            continue;
        }
        char buffer[6];
        put(text.substr(plain, at - plain));
        put(json_writer_detail::escapeOf(c, buffer));
        plain = ++at;
    }
    put(text.substr(plain));
    put('"');
}

inline void JsonWriter::value(const Window& window) {
    beginObject();
    member("application", window.application());
    member("applicationID", window.applicationID());
    member("busName", window.busName());
    member("id", window.id());
    member("objectPath", window.objectPath());
    member("processID", window.processID());
    member("title", window.title());
    endObject();
}

}  // namespace velto::Shell
