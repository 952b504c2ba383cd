#include "app/shell_snapshot.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_json_writer.h"

namespace velto::Shell {
namespace {

// The text of a list of sequences, kept from one reply to the next: the `live` list of a
// reply is mostly a run of the last one's (less some of its oldest or newest visits, with
// a new one after them), and copying the text of that run costs a fraction of writing its
// hundred numbers again, which was the largest single share of writing a reply.
class SequenceListText {
public:
    // The list as a JSON array.
    std::string_view of(const std::vector<int64_t>& sequences) {
        // The longest run of the last list that the new one starts with.
        std::size_t from = 0, shared = 0;
        if (!sequences.empty()) {
            auto start = std::find(sequences_.begin(), sequences_.end(), sequences.front());
            from = static_cast<std::size_t>(start - sequences_.begin());
            shared = static_cast<std::size_t>(
                std::mismatch(start, sequences_.end(), sequences.begin(), sequences.end()).second - sequences.begin());
        }

        if (from == 0 && shared == sequences.size() && shared == sequences_.size()) return text_;  // the same list

        next_.assign(1, '[');
        ends_.resize(shared);
        if (shared > 0) {
            std::size_t start = from == 0 ? 1 : lastEnds_[from - 1] + 1;
            next_.append(text_, start, lastEnds_[from + shared - 1] - start);
            std::transform(lastEnds_.begin() + static_cast<std::ptrdiff_t>(from),
                           lastEnds_.begin() + static_cast<std::ptrdiff_t>(from + shared), ends_.begin(),
                           [shift = start - 1](std::size_t end) { return end - shift; });
        }
        for (std::size_t i = shared; i < sequences.size(); ++i) {
            if (i > 0) next_.push_back(',');
            char digits[24];
            next_.append(digits, std::to_chars(std::begin(digits), std::end(digits), sequences[i]).ptr);
            ends_.push_back(next_.size());
        }
        next_.push_back(']');

        sequences_ = sequences;
        text_.swap(next_);
        lastEnds_.swap(ends_);
        return text_;
    }

private:
    std::vector<int64_t> sequences_;     // the last list
    std::string text_ = "[]";            // its text
    std::vector<std::size_t> lastEnds_;  // where each of its numbers ends in text_
    std::string next_;                   // rooms for the next list, kept
    std::vector<std::size_t> ends_;
};

void write(JsonWriter& json, const Row& row) {
    json.beginObject();
    json.member("sequence", row.sequence);
    json.member("time", row.time);
    json.member("window", row.window);
    json.endObject();
}

// The texts of the rows written lately, each in the place of its visit's sequence: the
// menu of a reply mostly lists the visits of the last one, and a row that is the same in
// every field as the one kept in its place is copied instead of written again.
class RowTexts {
public:
    // The rows as a JSON array.
    void put(JsonWriter& json, const std::vector<Row>& rows) {
        json.beginArray();
        for (const Row& row : rows) json.encoded(textOf(row));
        json.endArray();
    }

private:
    struct Kept {
        Row row;
        std::string text;
    };

    std::string_view textOf(const Row& row) {
        std::optional<Kept>& kept = kept_[static_cast<uint64_t>(row.sequence) % kept_.size()];
        if (kept && kept->row == row) return kept->text;
        // Written aside first: a row that cannot be written leaves the place as it was.
        scratch_.clear();
        {
            JsonWriter json(scratch_);
            write(json, row);
        }
        if (kept) {
            kept->row = row;
            kept->text.swap(scratch_);
        } else {
            kept.emplace(Kept{row, std::move(scratch_)});
        }
        return kept->text;
    }

    // Room for a row of every visit the history holds, whose sequences are seldom more
    // than this many apart: a menu moved anywhere in it still finds its rows.
    std::vector<std::optional<Kept>> kept_ = std::vector<std::optional<Kept>>(HistoryLimits::capacity);
    std::string scratch_;
};

// What the replies written on this thread keep from one to the next. Replies are written
// on one thread at a time, but from more than one in tests.
struct ReplyTexts {
    SequenceListText live;
    RowTexts rows;
};

}  // namespace

void write(JsonWriter& json, const Snapshot& snapshot) {
    json.beginObject();
    json.member("activate", snapshot.activate);
    json.member("back", snapshot.back);
    json.member("cursor", snapshot.cursor);
    json.member("departed", snapshot.departed);
    json.member("destination", snapshot.destination);
    json.member("forward", snapshot.forward);
    json.member("generation", snapshot.generation);
    json.member("holdDuration", Snapshot::holdDuration);
    thread_local ReplyTexts kept;
    json.key("live");
    json.encoded(kept.live.of(snapshot.live));
    json.member("previousWindow", snapshot.previousWindow);
    json.member("retryAfter", Snapshot::retryAfter);
    json.key("rows");
    kept.rows.put(json, snapshot.rows);
    json.member("tabInterval", Snapshot::tabInterval);
    json.endObject();
}

}  // namespace velto::Shell
