#pragma once
// strftime-like timestamp layouts, compiled once and matched against whole texts.
//
// Supported: %Y %y %m %d %e %j %H %k %I %l %p %M %S %f %3f %6f %9f %.f %.3f %.6f %.9f %s %z %:z
// %b %h %B %a %A and the shorthands %T %F %D %R, plus %%. A space in a layout matches any run of
// white space, none included. `%.f` is an optional fraction introduced by "." or ","; `%.3f`
// the same with exactly three digits; `%3f` exactly three digits without a dot.

#include "types/timestamp.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace trawlex::parser {

class TimestampLayout {
public:
    // Nothing for a layout with an unknown specifier (such a layout can match no text).
    static std::optional<TimestampLayout> compile(std::string_view layout);

    // The instant that the whole text denotes; with an offset in the layout it is applied,
    // without one the text is taken as UTC. Nothing unless the text fixes the whole date and
    // time (a layout without a year never succeeds).
    std::optional<types::Timestamp> parse(std::string_view text) const;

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
    std::vector<Token> tokens_;
    bool has_offset_ = false;
};

// RFC 3339: YYYY-MM-DD, "T" (or "t" or a space), hh:mm:ss, an optional fraction after "." or ",",
// and "Z" or a numeric offset (with or without a colon). The offset is applied.
std::optional<types::Timestamp> parse_rfc3339(std::string_view text);

// A finite decimal number as epoch time: above 10^12 milliseconds, otherwise seconds; the
// fraction is dropped (toward zero).
std::optional<types::Timestamp> parse_epoch_number(std::string_view text);
std::optional<types::Timestamp> epoch_from_double(double x);

}  // namespace trawlex::parser
