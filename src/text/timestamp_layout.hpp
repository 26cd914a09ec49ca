#pragma once
// strftime-like timestamp layouts, compiled once and matched against whole texts or read at the
// start of a line.
//
// Supported: %Y %y %m %d %e %j %H %k %I %l %p %M %S %f %3f %6f %9f %.f %.3f %.6f %.9f %s %z %:z
// %b %h %B %a %A and the shorthands %T %F %D %R, plus %%. A space in a layout matches any run of
// white space, none included. `%.f` is an optional fraction introduced by "." or ","; `%.3f`
// the same with exactly three digits; `%3f` exactly three digits without a dot.

#include "types/timestamp.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trawlex::parser {

// A time read at the start of a text.
struct TimestampPrefix {
    std::size_t length = 0;  // the bytes it took
    // Empty for a time without a year when there is no reference to read it against.
    std::optional<types::Timestamp> instant;

    bool operator==(const TimestampPrefix&) const = default;
};

class TimestampLayout {
public:
    // Nothing for a layout with an unknown specifier (such a layout can match no text).
    static std::optional<TimestampLayout> compile(std::string_view layout);

    // The instant that the whole text denotes; with an offset in the layout it is applied,
    // without one the text is taken as UTC. Nothing unless the text fixes the whole date and
    // time. A text without a year takes the latest year in which it lies no more than a day
    // after `reference` (so a log read in January gives its December lines the year before);
    // without a reference it never succeeds.
    std::optional<types::Timestamp> parse(std::string_view text,
                                          std::optional<types::Timestamp> reference = std::nullopt) const;

    // The layout read at the start of the text, as `parse` reads a whole text. The time must
    // end where the text does or before white space ("Mar 15 10:22:311" reads nothing), and must
    // fix a real date and time; one without a year counts when some year has that date.
    std::optional<TimestampPrefix> parse_prefix(std::string_view text,
                                                std::optional<types::Timestamp> reference = std::nullopt) const;

    bool has_offset() const { return has_offset_; }

    enum class Item : unsigned char {
        Literal, Space, Year, Year2, Month, Day, DaySpace, DayOfYear, Hour, HourSpace, Hour12, Hour12Space, AmPm,
        Minute, Second, Nanos, NanosFixed, OptFraction, OptFractionFixed, Epoch, Offset, OffsetColon, MonthName, MonthFull, Weekday, WeekdayFull,
    };
    struct Token {
        Item item;
        char literal;
    };

private:
    friend class TimestampLayoutTrie;
    std::vector<Token> tokens_;
    bool has_offset_ = false;
};

// Layouts tried in order, the first that reads the text winning. Layouts that begin with the
// same items share the reading of them: each distinct beginning is read once per text.
class TimestampLayoutTrie {
public:
    TimestampLayoutTrie() = default;
    explicit TimestampLayoutTrie(std::span<const TimestampLayout> layouts);

    // The result of the first layout whose parse succeeds; nothing when none does.
    std::optional<types::Timestamp> parse(std::string_view text,
                                          std::optional<types::Timestamp> reference = std::nullopt) const;

    // The longest reading of any layout at the start of the text (TimestampLayout::parse_prefix),
    // the first layout among equally long ones. Reads every layout: meant for the few lines that
    // need it.
    std::optional<TimestampPrefix> parse_prefix(std::string_view text,
                                                std::optional<types::Timestamp> reference = std::nullopt) const;

private:
    struct Node {
        TimestampLayout::Token token{};
        int layout = -1;     // the first layout that ends here
        int min_layout = 0;  // the first layout that passes through here
        std::vector<int> children;  // by min_layout
    };
    std::vector<Node> nodes_;  // [0]: the root, before any item
};

// RFC 3339: YYYY-MM-DD, "T" (or "t" or a space), hh:mm:ss, an optional fraction after "." or ",",
// and "Z" or a numeric offset (with or without a colon). The offset is applied.
std::optional<types::Timestamp> parse_rfc3339(std::string_view text);
// The same at the start of a text, ending where the text does or before white space.
std::optional<TimestampPrefix> parse_rfc3339_prefix(std::string_view text);

// A finite decimal number as epoch time: above 10^12 milliseconds, otherwise seconds with their
// milliseconds; what is finer than a millisecond is dropped (toward zero).
std::optional<types::Timestamp> parse_epoch_number(std::string_view text);
std::optional<types::Timestamp> epoch_from_double(double x);

}  // namespace trawlex::parser
