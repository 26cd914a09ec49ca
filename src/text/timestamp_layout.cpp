/*
 * Turns timestamp text into UTC instants, from strftime-like layouts, RFC 3339 text or a plain
 * epoch number. A layout is compiled to a list of tokens; read_token takes them in order, moving a
 * Reader over the text and storing raw values in Fields. Only after the last token does resolve
 * check the calendar ranges and build the instant, so a reading can fit the layout and still be
 * refused. The trie runs the same token reader over many layouts, copying Reader and Fields where
 * their paths part. Failure is an empty optional.
 */
#include "text/timestamp_layout.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace trawlex::parser {

using types::Timestamp;

namespace {

// Must stay lower-case, since Reader::name lowers the text but not these. The position gives the
// month number less one, and the first three letters serve as the abbreviation.
constexpr std::array<std::string_view, 12> kMonthNames = {"january", "february", "march", "april", "may", "june",
                                                          "july", "august", "september", "october", "november",
                                                          "december"};
// Sunday comes first because resolve_in_year counts weekdays with Sunday as 0.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sunday", "monday", "tuesday", "wednesday", "thursday",
                                                           "friday", "saturday"};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A cursor over the text being read.
struct Reader {
    std::string_view s;
    // Never passes s.size(); the subtractions s.size() - i below would wrap around otherwise.
    std::size_t i = 0;

    bool done() const { return i >= s.size(); }
    // The end of the text reads as '\0', so a caller that could match a NUL byte must ask done()
    // as well.
    char peek() const { return i < s.size() ? s[i] : '\0'; }

    // Reads min..max digits.
    bool number(int min, int max, std::int64_t& out) {
        // Greedy, with no backtracking: "930" read as hour then minute gives 93 and 0, which is
        // refused later. On failure the cursor stays where the digits ended.
        std::size_t start = i;
        std::int64_t v = 0;
        while (i < s.size() && static_cast<int>(i - start) < max && is_digit(s[i])) v = v * 10 + (s[i++] - '0');
        out = v;
        return static_cast<int>(i - start) >= min;
    }

    void skip_spaces() {
        while (i < s.size() && is_space(s[i])) ++i;
    }

    // Exactly `width` digits as a fraction of a second.
    bool fixed_fraction(int width, std::uint32_t& nanos) {
        // The cursor moves only once all the digits have been seen. A further digit after them is
        // left for the next token.
        if (s.size() - i < static_cast<std::size_t>(width)) return false;
        std::uint32_t v = 0;
        for (int k = 0; k < width; ++k) {
            if (!is_digit(s[i + k])) return false;
            v = v * 10 + static_cast<std::uint32_t>(s[i + k] - '0');
        }
        // Scales to nanoseconds: "042" at width 3 gives 42, then six zeros make 42000000. Nine
        // digits at most, so the value fits 32 bits.
        for (int k = width; k < 9; ++k) v *= 10;
        i += static_cast<std::size_t>(width);
        nanos = v;
        return true;
    }

    // Up to nine digits give the nanoseconds; further digits are read and dropped.
    bool fraction_digits(std::uint32_t& nanos) {
        std::size_t start = i;
        std::uint32_t v = 0;
        int n = 0;
        while (i < s.size() && is_digit(s[i])) {
            // Digits past the ninth move the cursor but not the value, so the fraction is cut, not
            // rounded, and v can't overflow.
            if (n < 9) {
                v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
                ++n;
            }
            ++i;
        }
        if (i == start) return false;
        // "5" becomes 500000000: the digits are the leading ones of nine.
        for (; n < 9; ++n) v *= 10;
        nanos = v;
        return true;
    }

    // Case-insensitive English name: the three-letter abbreviation, or the full name when `full`.
    bool name(const std::string_view* names, std::size_t count, bool full, int& index) {
        for (std::size_t k = 0; k < count; ++k) {
            // Nothing checks that the word ends here: the abbreviation of "June" takes "Jun" and
            // leaves the "e" for the next token.
            const std::string_view want = full ? names[k] : names[k].substr(0, 3);
            if (s.size() - i < want.size()) continue;
            bool same = true;
            for (std::size_t c = 0; c < want.size() && same; ++c) same = lower(s[i + c]) == want[c];
            if (same) {
                i += want.size();
                index = static_cast<int>(k);
                return true;
            }
        }
        return false;
    }

    // [+-]hh[:]mm; `colon` 1 requires it, 0 allows it.
    bool offset(bool require_colon, std::int64_t& seconds) {
        const char sign = peek();
        if (sign != '+' && sign != '-') return false;
        ++i;
        std::int64_t hh = 0, mm = 0;
        // Hours and minutes both need two digits, so "+05" alone is no offset.
        if (!number(2, 2, hh)) return false;
        if (peek() == ':') ++i;
        else if (require_colon) return false;
        if (!number(2, 2, mm)) return false;
        if (hh > 23 || mm > 59) return false;
        // "+05:30" gives 19800 and "-0800" gives -28800.
        seconds = (hh * 3600 + mm * 60) * (sign == '-' ? -1 : 1);
        return true;
    }
};

// What the text stated, before any range check. The optionals let resolve tell a value that was
// absent from one that was zero.
struct Fields {
    std::optional<std::int64_t> year, month, day, yday, hour, hour12, minute, epoch;
    std::optional<bool> pm;
    std::optional<int> weekday;
    // Not optional, unlike the minute: a layout without seconds reads as the start of its minute.
    std::int64_t second = 0;
    std::uint32_t nanos = 0;
    std::optional<std::int64_t> offset;
};

// The fields read as a time in `year`.
std::optional<Timestamp> resolve_in_year(const Fields& f, std::int64_t year) {
    // The minute is required on either path, with a 24-hour or a 12-hour clock.
    if (!f.minute) return std::nullopt;
    std::int64_t days = 0;
    // A month with a day decides the date; a day of the year counts only when neither was read. A
    // month or a day alone fixes no date.
    if (f.month && f.day) {
        if (*f.month < 1 || *f.month > 12) return std::nullopt;
        if (*f.day < 1 || *f.day > types::days_in_month(year, static_cast<unsigned>(*f.month))) return std::nullopt;
        days = types::days_from_civil(year, static_cast<unsigned>(*f.month), static_cast<unsigned>(*f.day));
    } else if (f.yday && !f.month && !f.day) {
        const bool leap = types::days_in_month(year, 2) == 29;
        if (*f.yday < 1 || *f.yday > (leap ? 366 : 365)) return std::nullopt;
        // Day 60 is 59 days after 1 January: 29 February in 2024, 1 March in 2023.
        days = types::days_from_civil(year, 1, 1) + *f.yday - 1;
    } else {
        return std::nullopt;
    }
    std::int64_t hour = 0;
    // The 24-hour value wins when both kinds were read. A 12-hour value without am or pm is
    // ambiguous and refused.
    if (f.hour) {
        hour = *f.hour;
    } else if (f.hour12 && f.pm) {
        if (*f.hour12 < 1 || *f.hour12 > 12) return std::nullopt;
        // The remainder turns 12 into 0 first, so 12 am is 0, 12 pm is 12 and 3 pm is 15.
        hour = *f.hour12 % 12 + (*f.pm ? 12 : 0);
    } else {
        return std::nullopt;
    }
    // Lower bounds need no check, as these values are read from digits without a sign. A leap
    // second written as 60 is refused.
    if (hour > 23 || *f.minute > 59 || f.second > 59) return std::nullopt;
    if (f.weekday) {
        // 1970-01-01 was a Thursday (index 4 with Sunday as 0).
        const std::int64_t wd = ((days % 7) + 7 + 4) % 7;
        // A weekday that contradicts the date refuses the reading. For text without a year, this
        // also helps resolve to pick the right year.
        if (wd != *f.weekday) return std::nullopt;
    }
    const std::int64_t local = days * 86400 + hour * 3600 + *f.minute * 60 + f.second;
    // The text holds local time, which is UTC plus the offset, so the offset is taken away: 10:00
    // at +02:00 is 08:00 UTC.
    return Timestamp::from_seconds(local - f.offset.value_or(0), f.nanos);
}

// Rounds down for a positive b, where plain division rounds toward zero: second -1 belongs to day
// -1, not day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

std::optional<Timestamp> resolve(const Fields& f, const std::optional<Timestamp>& reference) {
    if (f.epoch) {
        // An epoch count is a complete time, so a date, hour or minute beside it is refused. A
        // fraction is still added, while an offset has no effect.
        if (f.year || f.month || f.day || f.hour || f.minute) return std::nullopt;
        return Timestamp::from_seconds(*f.epoch, f.nanos);
    }
    if (f.year) return resolve_in_year(f, *f.year);
    if (!reference) return std::nullopt;
    // A day of slack: the text is read as UTC, whatever zone it was written in.
    const Timestamp latest{reference->seconds + 86400, reference->nanos};
    const std::int64_t year = types::civil_from_days(floor_div(latest.seconds, 86400)).year;
    // The later year goes first. With a reference of 2 January 2024, "Dec 31" in 2024 lies past
    // the limit, so 2023 is taken; with one of 31 December 2024, "Jan 1 00:30" is read in 2025.
    for (const std::int64_t y : {year, year - 1}) {
        if (auto ts = resolve_in_year(f, y); ts && *ts <= latest) return ts;
    }
    return std::nullopt;
}

// Whether the fields name a real date and time. Without a year any year might be the text's, so
// its date is checked in a leap year and its weekday not at all.
bool names_date_time(const Fields& f) {
    // With an epoch or a year, resolve doesn't look at the reference, so passing none loses
    // nothing.
    if (f.epoch || f.year) return resolve(f, std::nullopt).has_value();
    Fields any_year = f;
    any_year.weekday.reset();
    // 2000 is a leap year, so 29 February and day 366 both pass.
    return resolve_in_year(any_year, 2000).has_value();
}

// A reading that stopped at the cursor, as a time at the start of the text.
std::optional<TimestampPrefix> prefix_at(const Reader& r, const Fields& f, const std::optional<Timestamp>& reference) {
    // An empty reading is no time, and one that stops inside a word is refused. The cheap checks
    // come before the calendar work.
    if (r.i == 0 || !(r.done() || is_space(r.peek())) || !names_date_time(f)) return std::nullopt;
    // The instant may be empty here although the date is real, when no reference is given or
    // neither year tried fits; the length is still reported.
    return TimestampPrefix{r.i, resolve(f, reference)};
}

// Reads one item of a layout at the cursor; false when the text does not fit it.
[[gnu::always_inline]] inline bool read_token(const TimestampLayout::Token& t, Reader& r, Fields& f) {
    using Item = TimestampLayout::Item;
    std::int64_t v = 0;
    // Only digit counts are limited here, not values: month 99 is read and refused later. After a
    // false return r and f may be half changed, so the caller must discard them.
    switch (t.item) {
        case Item::Literal:
            // At the end of the text peek() gives '\0', which would equal a NUL literal; done()
            // rules that out before the cursor moves.
            if (r.peek() != t.literal || r.done()) return false;
            ++r.i;
            break;
        case Item::Space: r.skip_spaces(); break;
        case Item::Year: {
            const char sign = r.peek();
            // A signed year may have six digits. An unsigned one stops at four, so that "20240315"
            // splits into 2024, 03 and 15 when no separators stand between them.
            if (sign == '+' || sign == '-') {
                ++r.i;
                if (!r.number(1, 6, v)) return false;
                f.year = sign == '-' ? -v : v;
            } else {
                if (!r.number(1, 4, v)) return false;
                f.year = v;
            }
            break;
        }
        case Item::Year2:
            if (!r.number(1, 2, v)) return false;
            // The pivot is 70: 69 is 2069 and 70 is 1970.
            f.year = v < 70 ? 2000 + v : 1900 + v;
            break;
        case Item::Month: if (!r.number(1, 2, v)) return false; f.month = v; break;
        case Item::Day: if (!r.number(1, 2, v)) return false; f.day = v; break;
        case Item::DaySpace: r.skip_spaces(); if (!r.number(1, 2, v)) return false; f.day = v; break;
        case Item::DayOfYear: if (!r.number(1, 3, v)) return false; f.yday = v; break;
        case Item::Hour: if (!r.number(1, 2, v)) return false; f.hour = v; break;
        case Item::HourSpace: r.skip_spaces(); if (!r.number(1, 2, v)) return false; f.hour = v; break;
        case Item::Hour12: if (!r.number(1, 2, v)) return false; f.hour12 = v; break;
        case Item::Hour12Space: r.skip_spaces(); if (!r.number(1, 2, v)) return false; f.hour12 = v; break;
        case Item::AmPm: {
            if (r.s.size() - r.i < 2) return false;
            const char a = lower(r.s[r.i]), m = lower(r.s[r.i + 1]);
            if (m != 'm' || (a != 'a' && a != 'p')) return false;
            f.pm = a == 'p';
            r.i += 2;
            break;
        }
        case Item::Minute: if (!r.number(1, 2, v)) return false; f.minute = v; break;
        case Item::Second: if (!r.number(1, 2, v)) return false; f.second = v; break;
        case Item::Nanos: if (!r.fraction_digits(f.nanos)) return false; break;
        // For the fixed-width items t.literal holds the number of digits, not a character.
        case Item::NanosFixed: if (!r.fixed_fraction(t.literal, f.nanos)) return false; break;
        case Item::OptFractionFixed:
            // Once the separator is there the digits are required, so "10:22:31." fails, while
            // text with no separator passes.
            if (r.peek() == '.' || r.peek() == ',') {
                ++r.i;
                if (!r.fixed_fraction(t.literal, f.nanos)) return false;
            }
            break;
        case Item::OptFraction:
            // The separator is taken only when a digit follows. Otherwise it stays for the next
            // token, as with a full stop after the time.
            if ((r.peek() == '.' || r.peek() == ',') && r.i + 1 < r.s.size() && is_digit(r.s[r.i + 1])) {
                ++r.i;
                r.fraction_digits(f.nanos);
            }
            break;
        case Item::Epoch: {
            const bool neg = r.peek() == '-';
            if (neg || r.peek() == '+') ++r.i;
            // Fifteen digits always fit a 64-bit integer. The sign was taken above, since number
            // reads digits only.
            if (!r.number(1, 15, v)) return false;
            f.epoch = neg ? -v : v;
            break;
        }
        case Item::Offset:
        case Item::OffsetColon: {
            std::int64_t off = 0;
            if (!r.offset(t.item == Item::OffsetColon, off)) return false;
            f.offset = off;
            break;
        }
        case Item::MonthName:
        case Item::MonthFull: {
            int idx = 0;
            if (!r.name(kMonthNames.data(), kMonthNames.size(), t.item == Item::MonthFull, idx)) return false;
            f.month = idx + 1;
            break;
        }
        case Item::Weekday:
        case Item::WeekdayFull: {
            int idx = 0;
            if (!r.name(kWeekdayNames.data(), kWeekdayNames.size(), t.item == Item::WeekdayFull, idx)) return false;
            f.weekday = idx;
            break;
        }
    }
    return true;
}

}  // namespace

std::optional<TimestampLayout> TimestampLayout::compile(std::string_view layout) {
    TimestampLayout out;
    // The second argument is the character of a Literal or the digit count of a fixed-width
    // fraction; for other items it is 0, so equal items compare equal in the trie.
    auto add = [&out](Item item, char c = 0) { out.tokens_.push_back(Token{item, c}); };
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const char c = layout[i];
        if (c != '%') {
            // Only a space becomes flexible; a tab in the layout must match a tab exactly.
            if (c == ' ') add(Item::Space);
            else add(Item::Literal, c);
            continue;
        }
        // A lone "%" at the end makes the whole layout invalid.
        if (++i >= layout.size()) return std::nullopt;
        switch (layout[i]) {
            case 'Y': add(Item::Year); break;
            case 'y': add(Item::Year2); break;
            case 'm': add(Item::Month); break;
            case 'd': add(Item::Day); break;
            case 'e': add(Item::DaySpace); break;
            case 'j': add(Item::DayOfYear); break;
            case 'H': add(Item::Hour); break;
            case 'k': add(Item::HourSpace); break;
            case 'I': add(Item::Hour12); break;
            case 'l': add(Item::Hour12Space); break;
            case 'p': case 'P': add(Item::AmPm); break;
            case 'M': add(Item::Minute); break;
            case 'S': add(Item::Second); break;
            case 'f': add(Item::Nanos); break;
            case 's': add(Item::Epoch); break;
            case 'z': add(Item::Offset); out.has_offset_ = true; break;
            case 'b': case 'h': add(Item::MonthName); break;
            case 'B': add(Item::MonthFull); break;
            case 'a': add(Item::Weekday); break;
            case 'A': add(Item::WeekdayFull); break;
            // Shorthands become the same tokens as their long form, so "%T" and "%H:%M:%S" share
            // one path in the trie.
            case 'T': add(Item::Hour); add(Item::Literal, ':'); add(Item::Minute); add(Item::Literal, ':'); add(Item::Second); break;
            case 'F': add(Item::Year); add(Item::Literal, '-'); add(Item::Month); add(Item::Literal, '-'); add(Item::Day); break;
            case 'D': add(Item::Month); add(Item::Literal, '/'); add(Item::Day); add(Item::Literal, '/'); add(Item::Year2); break;
            case 'R': add(Item::Hour); add(Item::Literal, ':'); add(Item::Minute); break;
            case '%': add(Item::Literal, '%'); break;
            case '.':
                if (i + 1 < layout.size() && layout[i + 1] == 'f') {
                    ++i;
                    add(Item::OptFraction);
                } else if (i + 2 < layout.size() && (layout[i + 1] == '3' || layout[i + 1] == '6' || layout[i + 1] == '9') &&
                           layout[i + 2] == 'f') {
                    // Stored as the number 3, 6 or 9, not as the digit's character.
                    add(Item::OptFractionFixed, static_cast<char>(layout[i + 1] - '0'));
                    i += 2;
                } else {
                    return std::nullopt;
                }
                break;
            case '3': case '6': case '9':
                if (i + 1 < layout.size() && layout[i + 1] == 'f') {
                    add(Item::NanosFixed, static_cast<char>(layout[i] - '0'));
                    ++i;
                } else {
                    return std::nullopt;
                }
                break;
            case ':':
                if (i + 1 < layout.size() && layout[i + 1] == 'z') {
                    ++i;
                    add(Item::OffsetColon);
                    out.has_offset_ = true;
                } else {
                    return std::nullopt;
                }
                break;
            default: return std::nullopt;
        }
    }
    return out;
}

std::optional<Timestamp> TimestampLayout::parse(std::string_view text, std::optional<Timestamp> reference) const {
    Reader r{text};
    Fields f;
    for (const Token& t : tokens_) {
        if (!read_token(t, r, f)) return std::nullopt;
    }
    // The whole text must be used up; trailing white space fails unless the layout ends in a
    // space.
    if (!r.done()) return std::nullopt;
    return resolve(f, reference);
}

std::optional<TimestampPrefix> TimestampLayout::parse_prefix(std::string_view text,
                                                             std::optional<Timestamp> reference) const {
    Reader r{text};
    Fields f;
    for (const Token& t : tokens_) {
        if (!read_token(t, r, f)) return std::nullopt;
    }
    return prefix_at(r, f, reference);
}

TimestampLayoutTrie::TimestampLayoutTrie(std::span<const TimestampLayout> layouts) {
    // The root exists even when there are no layouts. A default-constructed trie has no nodes at
    // all, which both parse methods check for.
    nodes_.emplace_back();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const int index = static_cast<int>(i);
        int at = 0;
        for (const TimestampLayout::Token& t : layouts[i].tokens_) {
            int next = -1;
            for (int child : nodes_[static_cast<std::size_t>(at)].children) {
                const TimestampLayout::Token& c = nodes_[static_cast<std::size_t>(child)].token;
                // The literal is compared too: "%3f" and "%6f" are the same item and differ only
                // in their digit count.
                if (c.item == t.item && c.literal == t.literal) next = child;
            }
            if (next < 0) {
                // Layouts come in order, so children are appended by their first layout.
                next = static_cast<int>(nodes_.size());
                // Adding a node can move the whole vector, so nodes are addressed by index and no
                // reference is held across this call. The creating layout is the lowest to pass
                // through, so it sets min_layout.
                nodes_.push_back(Node{t, -1, index, {}});
                nodes_[static_cast<std::size_t>(at)].children.push_back(next);
            }
            at = next;
        }
        Node& end = nodes_[static_cast<std::size_t>(at)];
        // Of two identical layouts the earlier keeps the node, as it would win anyway.
        if (end.layout < 0) end.layout = index;
    }
}

std::optional<Timestamp> TimestampLayoutTrie::parse(std::string_view text, std::optional<Timestamp> reference) const {
    if (nodes_.empty()) return std::nullopt;
    // The lowest layout index that has succeeded so far; it only goes down, and starts at the
    // maximum so that every layout is eligible.
    int best = std::numeric_limits<int>::max();
    std::optional<Timestamp> found;
    const auto finish = [&](const Node& node, const Reader& r, const Fields& f) {
        // Resolving is the costly part, so it is done only for a layout that would beat the best
        // one and has read the whole text.
        if (node.layout < 0 || node.layout >= best || !r.done()) return;
        if (auto ts = resolve(f, reference)) {
            best = node.layout;
            found = ts;
        }
    };
    // Walks the subtree below a node whose items have been read into (r, f), which it may
    // consume. A layout is tried only while no earlier layout has succeeded.
    const auto visit = [&](const auto& self, const Node* at, Reader& r, Fields& f) -> void {
        // Runs of single items with no layout ending in them are read in place.
        while (at->layout < 0 && at->children.size() == 1) {
            const Node& next = nodes_[static_cast<std::size_t>(at->children.front())];
            // No copy is needed on such a run: nothing else at this node will read r or f again.
            if (next.min_layout >= best || !read_token(next.token, r, f)) return;
            at = &next;
        }
        const Node& node = *at;
        bool finished = false;
        for (std::size_t k = 0; k < node.children.size(); ++k) {
            const Node& next = nodes_[static_cast<std::size_t>(node.children[k])];
            // Keeps the order of the layouts. If layout 2 ends here and the children start at 0
            // and 5, child 0 goes first, then layout 2, then child 5. With no layout here,
            // min_layout exceeds -1 and finish returns at once.
            if (!finished && next.min_layout > node.layout) {
                finish(node, r, f);
                finished = true;
            }
            // Children are sorted by min_layout, so none of the later ones can win either.
            if (next.min_layout >= best) break;
            // The last child may consume r and f, but only once this node's own layout has been
            // settled; until then finish still needs them unchanged.
            if (finished && k + 1 == node.children.size()) {
                if (read_token(next.token, r, f)) self(self, &next, r, f);
                return;
            }
            Reader r2 = r;
            Fields f2 = f;
            if (read_token(next.token, r2, f2)) self(self, &next, r2, f2);
        }
        // Reached by leaves, and by nodes whose children all begin with earlier layouts.
        if (!finished) finish(node, r, f);
    };
    Reader r{text};
    Fields f;
    visit(visit, &nodes_.front(), r, f);
    return found;
}

std::optional<TimestampPrefix> TimestampLayoutTrie::parse_prefix(std::string_view text,
                                                                 std::optional<Timestamp> reference) const {
    if (nodes_.empty()) return std::nullopt;
    std::optional<TimestampPrefix> best;
    int best_layout = 0;
    // Every path is read: a longer reading may lie below or beside a shorter one.
    const auto visit = [&](const auto& self, const Node& node, const Reader& r, const Fields& f) -> void {
        if (node.layout >= 0) {
            auto found = prefix_at(r, f, reference);
            // On "2024-03-15 10:22:31 +0100 msg", "%F %T" reads 19 bytes and "%F %T %z" reads 25,
            // so the latter wins whatever its place. best_layout means something only once best is
            // set.
            if (found && (!best || found->length > best->length ||
                          (found->length == best->length && node.layout < best_layout))) {
                best = found;
                best_layout = node.layout;
            }
        }
        for (int child : node.children) {
            const Node& next = nodes_[static_cast<std::size_t>(child)];
            // Each child starts from its own copy, since a failed or finished reading must not
            // disturb its siblings.
            Reader r2 = r;
            Fields f2 = f;
            if (read_token(next.token, r2, f2)) self(self, next, r2, f2);
        }
    };
    visit(visit, nodes_.front(), Reader{text}, Fields{});
    return best;
}

namespace {

// RFC 3339 at the start of `s`, which holds at least 20 bytes; `end` is where it stopped.
std::optional<Timestamp> read_rfc3339(std::string_view s, std::size_t& end) {
    // Does no bounds check: the fixed positions used below end at 18, within the 20 bytes the
    // caller guarantees.
    auto digits = [&s](std::size_t at, std::size_t n, std::int64_t& out) {
        std::int64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = s[at + k];
            if (!is_digit(c)) return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    };
    std::int64_t year, month, day, hour, minute, second;
    if (!digits(0, 4, year) || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' || !digits(8, 2, day)) return std::nullopt;
    const char t = s[10];
    if (t != 'T' && t != 't' && t != ' ') return std::nullopt;
    if (!digits(11, 2, hour) || s[13] != ':' || !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second)) {
        return std::nullopt;
    }
    std::size_t i = 19;
    std::uint32_t nanos = 0;
    if (s[i] == '.' || s[i] == ',') {
        Reader r{s, i + 1};
        if (!r.fraction_digits(nanos)) return std::nullopt;
        i = r.i;
    }
    // A fraction can run to the end of the text; without a zone the text is refused.
    if (i >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else {
        Reader r{s, i};
        if (!r.offset(false, offset)) return std::nullopt;
        i = r.i;
    }
    // Set before the range checks, so it means something only when a time is returned.
    end = i;
    if (month < 1 || month > 12 || day < 1 || day > types::days_in_month(year, static_cast<unsigned>(month))) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t local = types::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second;
    return Timestamp::from_seconds(local - offset, nanos);
}

// YYYY-MM-DDThh:mm:ss is 19 characters; the offset adds at least one.
constexpr std::size_t kShortestRfc3339 = 20;

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
    if (s.size() < kShortestRfc3339) return std::nullopt;
    // Cheap reject for texts with no zone: they end in "Z" or in an offset whose sign stands five
    // or (with a colon) six from the end.
    const std::size_t n = s.size();
    // Every index is in range because n is at least 20. "+0530" has its sign five from the end,
    // "+05:30" six. This only filters; the full read still decides.
    if (s[n - 1] != 'Z' && s[n - 1] != 'z' && s[n - 5] != '+' && s[n - 5] != '-' &&
        !((s[n - 6] == '+' || s[n - 6] == '-') && s[n - 3] == ':')) {
        return std::nullopt;
    }
    std::size_t end = 0;
    auto ts = read_rfc3339(s, end);
    if (!ts || end != s.size()) return std::nullopt;
    return ts;
}

std::optional<TimestampPrefix> parse_rfc3339_prefix(std::string_view s) {
    if (s.size() < kShortestRfc3339) return std::nullopt;
    std::size_t end = 0;
    auto ts = read_rfc3339(s, end);
    // The zone must end the text or be followed by white space, so "Z" directly before a letter is
    // refused.
    if (!ts || (end < s.size() && !is_space(s[end]))) return std::nullopt;
    return TimestampPrefix{end, ts};
}

std::optional<Timestamp> epoch_from_double(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // Checked before any conversion: a double past the int64 range has no integer value.
    constexpr double kLimit = 9.2e18;
    // Exactly 1e12 still counts as seconds. Negative numbers are seconds whatever their size.
    if (x > 1e12) {
        if (x >= kLimit) return std::nullopt;
        return Timestamp::from_millis(static_cast<std::int64_t>(std::trunc(x)));
    }
    if (x <= -kLimit) return std::nullopt;
    // Seconds keep their milliseconds (Caddy writes 1716723772.6014807). The count is rounded to
    // whole microseconds first, so a fraction that a double holds just below its written digits
    // (.123 as .12299990) still gives its milliseconds; then the fraction of a millisecond goes.
    if (std::fabs(x) < 9e12) {
        // Below 9e12 the product stays under 9e18 and fits 64 bits. 1716723772.6014807 becomes
        // 1716723772601 milliseconds; -1.2345 becomes -1234, as the division drops toward zero.
        const auto micros = static_cast<std::int64_t>(std::llround(x * 1e6));
        return Timestamp::from_millis(micros / 1000);
    }
    // Only values of -9e12 or less get here; their microseconds might not fit, so whole seconds
    // are kept.
    return Timestamp::from_seconds(static_cast<std::int64_t>(std::trunc(x)));
}

std::optional<Timestamp> parse_epoch_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+') {
        // from_chars takes no "+"; one is allowed, but not before another sign.
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    double x = 0;
    // Takes exponents such as "1.7e9" and ignores the locale. It also reads "inf" and "nan", which
    // epoch_from_double refuses.
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
    // Leftover characters refuse the text, trailing spaces included.
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return epoch_from_double(x);
}

}  // namespace trawlex::parser
