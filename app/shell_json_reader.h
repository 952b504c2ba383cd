#pragma once
// A quick reader for the plain JSON that the shell extension sends: objects, lists, texts
// without escapes, integers, true, false and null. It hands the same events to the same
// receiver as nlohmann's SAX parser, and gives up (returns false) at the first thing
// outside that plain form, valid or not, so that the caller can hand the line to the
// general parser, which then decides and words any refusal. An event that answers false
// gives up the same way. Commands are read on every
// line, and the general parser's byte-at-a-time lexer cost more than the loop's own work.
//
// The reader recurses per level of nesting and gives up past the given depth.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "app/shell_json_writer.h"

namespace velto::Shell {

template <class Events>
class PlainJsonReader {
public:
    PlainJsonReader(std::string_view text, Events& events, int deepest)
        : text_(text), events_(events), deepest_(deepest) {}

    // True when the whole text was one plain JSON value and every event of it was sent.
    bool read() {
        skipSpace();
        if (!value()) return false;
        skipSpace();
        return at_ == text_.size();
    }

private:
    // What the general parser passes for a container whose size it does not know.
    static constexpr std::size_t unknownSize = static_cast<std::size_t>(-1);

    bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool digitAt() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool value() {
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
        case '{':
            return object();
        case '[':
            return list();
        case '"':
            return text() && events_.string(buffer_);
        case 't':
            return literal("true") && events_.boolean(true);
        case 'f':
            return literal("false") && events_.boolean(false);
        case 'n':
            return literal("null") && events_.null();
        default:
            return number();
        }
    }

    bool object() {
        Level level(*this);
        if (!level.allowed()) return false;
        ++at_;
        if (!events_.start_object(unknownSize)) return false;
        skipSpace();
        if (at('}')) {
            ++at_;
            return events_.end_object();
        }
        for (;;) {
            if (!at('"') || !text() || !events_.key(buffer_)) return false;
            skipSpace();
            if (!at(':')) return false;
            ++at_;
            skipSpace();
            if (!value()) return false;
            skipSpace();
            if (at('}')) {
                ++at_;
                return events_.end_object();
            }
            if (!at(',')) return false;
            ++at_;
            skipSpace();
        }
    }

    bool list() {
        Level level(*this);
        if (!level.allowed()) return false;
        ++at_;
        if (!events_.start_array(unknownSize)) return false;
        skipSpace();
        if (at(']')) {
            ++at_;
            return events_.end_array();
        }
        for (;;) {
            if (!value()) return false;
            skipSpace();
            if (at(']')) {
                ++at_;
                return events_.end_array();
            }
            if (!at(',')) return false;
            ++at_;
            skipSpace();
        }
    }

    // A text without escapes or control characters, its UTF-8 well formed; into buffer_.
    bool text() {
        std::size_t start = ++at_;
        while (at_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                buffer_.assign(text_.data() + start, at_ - start);
                ++at_;
                return true;
            }
            if (c == '\\' || c < 0x20) return false;
            if (c < 0x80) {
                ++at_;
                continue;
            }
            std::size_t length = json_writer_detail::sequenceLength(text_, at_);
            if (length == 0) return false;
            at_ += length;
        }
        return false;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // An integer without fraction or exponent that fits 64 bits, as the general parser
    // reports it: unsigned when it has no sign, signed when it has one (-0 included).
    bool number() {
        bool negative = at('-');
        if (negative) ++at_;
        if (!digitAt()) return false;
        if (text_[at_] == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') return false;
        uint64_t magnitude = 0;
        constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
        while (digitAt()) {
            auto digit = static_cast<uint64_t>(text_[at_] - '0');
            if (magnitude > (largest - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        if (at('.') || at('e') || at('E')) return false;
        if (!negative) return events_.number_unsigned(magnitude);
        constexpr uint64_t lowest = uint64_t{1} << 63;  // the magnitude of the smallest int64_t
        if (magnitude > lowest) return false;
        return events_.number_integer(magnitude == lowest ? std::numeric_limits<int64_t>::min()
                                                          : -static_cast<int64_t>(magnitude));
    }

    // One level of nesting, for as long as an object or a list is being read.
    class Level {
    public:
        explicit Level(PlainJsonReader& reader) : reader_(reader) { ++reader_.depth_; }
        ~Level() { --reader_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool allowed() const { return reader_.depth_ <= reader_.deepest_; }

    private:
        PlainJsonReader& reader_;
    };

    std::string_view text_;
    Events& events_;
    int deepest_;
    int depth_ = 0;
    std::size_t at_ = 0;
    std::string buffer_;
};

}  // namespace velto::Shell
