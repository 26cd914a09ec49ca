#include "sources/docker/docker_log_stream.hpp"

#include <algorithm>
#include <string>

namespace trawlex::sources::docker {

namespace {
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kStdout = 1;
// Room for any date-time the engine writes ("2026-12-17T05:33:10.695757998+05:30"): a piece
// whose start holds no space within this many bytes has no time stamp.
constexpr std::size_t kMaxPieceStamp = 64;

// The media type without parameters, lower-cased: "Application/X; charset=y" -> "application/x".
std::string media_type(std::string_view content_type) {
    const auto semicolon = content_type.find(';');
    if (semicolon != std::string_view::npos) content_type = content_type.substr(0, semicolon);
    while (!content_type.empty() && (content_type.back() == ' ' || content_type.back() == '\t'))
        content_type.remove_suffix(1);
    while (!content_type.empty() && (content_type.front() == ' ' || content_type.front() == '\t'))
        content_type.remove_prefix(1);
    std::string out(content_type);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
}  // namespace

std::optional<LogFraming> framing_from_content_type(std::string_view content_type) {
    const std::string type = media_type(content_type);
    if (type == "application/vnd.docker.multiplexed-stream") return LogFraming::Multiplexed;
    if (type == "application/vnd.docker.raw-stream") return LogFraming::Raw;
    return std::nullopt;
}

// Whole pieces of max_line_ bytes go on at once, finished lines and unfinished ones alike, so
// the pieces do not depend on how the reads were cut.
void LogStreamDecoder::add_text(Line& line, std::string_view text, const LineSink& sink) {
    if (framing_ == LogFraming::Raw) {
        line.piece_text += text.size();
        if (line.piece_text >= kEnginePiece) {
            line.piece_text = 0;
            line.at_piece_start = true;
        }
    }
    if (!line.pending.empty()) {
        const std::size_t n = std::min(text.size(), max_line_ - line.pending.size());
        line.pending.append(text.substr(0, n));
        text.remove_prefix(n);
        if (line.pending.size() < max_line_) return;
        sink({line.timestamp_ms, line.pending});
        line.pending.clear();
    }
    while (text.size() >= max_line_) {
        sink({line.timestamp_ms, text.substr(0, max_line_)});
        text.remove_prefix(max_line_);
    }
    line.pending.assign(text);
}

// What was collected as a piece's time stamp is not one: it is text.
void LogStreamDecoder::end_piece_stamp(Line& line, const LineSink& sink) {
    line.at_piece_start = false;
    const std::string text = std::move(line.stamp);
    line.stamp.clear();
    add_text(line, text, sink);
}

// `segment` holds no line feed.
void LogStreamDecoder::take_segment(Line& line, std::string_view segment, const LineSink& sink) {
    while (!segment.empty()) {
        if (line.in_first_word) {
            const std::size_t room = max_line_ - line.pending.size();
            const auto space = segment.substr(0, room).find(' ');
            if (space != std::string_view::npos) {
                // The first word is the line's time stamp, or dropped when it is none.
                line.pending.append(segment.substr(0, space));
                line.timestamp_ms = parse_rfc3339_ms(line.pending);
                line.pending.clear();
                line.in_first_word = false;
                segment.remove_prefix(space + 1);
                continue;
            }
            const std::size_t n = std::min(segment.size(), room);
            line.pending.append(segment.substr(0, n));
            segment.remove_prefix(n);
            if (line.pending.size() == max_line_) {
                // A first word as long as a line is no time stamp: the line is text from its start.
                line.in_first_word = false;
                sink({std::nullopt, line.pending});
                line.pending.clear();
            }
            continue;
        }
        if (line.at_piece_start) {
            const std::size_t room = kMaxPieceStamp - line.stamp.size();
            const auto space = segment.substr(0, room).find(' ');
            if (space != std::string_view::npos) {
                line.stamp.append(segment.substr(0, space + 1));
                segment.remove_prefix(space + 1);
                if (parse_rfc3339_ms(std::string_view(line.stamp).substr(0, line.stamp.size() - 1))) {
                    line.stamp.clear();
                    line.at_piece_start = false;
                } else {
                    end_piece_stamp(line, sink);
                }
                continue;
            }
            const std::size_t n = std::min(segment.size(), room);
            line.stamp.append(segment.substr(0, n));
            segment.remove_prefix(n);
            if (line.stamp.size() == kMaxPieceStamp) end_piece_stamp(line, sink);
            continue;
        }
        std::size_t n = segment.size();
        if (framing_ == LogFraming::Raw) n = std::min(n, kEnginePiece - line.piece_text);
        add_text(line, segment.substr(0, n), sink);
        segment.remove_prefix(n);
    }
}

void LogStreamDecoder::end_line(Line& line, const LineSink& sink) {
    if (line.at_piece_start) end_piece_stamp(line, sink);
    std::string_view rest = line.pending;
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    if (!rest.empty()) sink({line.timestamp_ms, rest});
    line.in_first_word = true;
    line.pending.clear();
    line.timestamp_ms.reset();
    line.piece_text = 0;
}

void LogStreamDecoder::take(Line& line, std::string_view bytes, const LineSink& sink) {
    for (;;) {
        const auto newline = bytes.find('\n');
        take_segment(line, bytes.substr(0, newline), sink);
        if (newline == std::string_view::npos) return;
        end_line(line, sink);
        bytes.remove_prefix(newline + 1);
    }
}

base::Result<void> LogStreamDecoder::feed(std::string_view bytes, const LineSink& sink) {
    if (framing_ == LogFraming::Raw) {
        take(lines_[kStdout], bytes, sink);
        return {};
    }
    while (!bytes.empty()) {
        if (frame_left_ == 0) {
            const std::size_t need = kHeaderSize - header_.size();
            header_.append(bytes.substr(0, need));
            bytes.remove_prefix(std::min(need, bytes.size()));
            if (header_.size() < kHeaderSize) break;
            const auto type = static_cast<unsigned char>(header_[0]);
            if (type >= lines_.size())
                return base::make_error("malformed log stream: unknown stream type " + std::to_string(type));
            frame_stream_ = type;
            frame_left_ = 0;
            for (std::size_t i = 4; i < kHeaderSize; ++i)
                frame_left_ = (frame_left_ << 8) | static_cast<unsigned char>(header_[i]);
            header_.clear();
            // Each frame is one message of the engine: one that continues a line is its next
            // piece and begins with that piece's time stamp, which never runs into another frame.
            Line& line = lines_[frame_stream_];
            if (line.at_piece_start) end_piece_stamp(line, sink);
            if (!line.in_first_word) line.at_piece_start = true;
            continue;
        }
        const std::size_t n = std::min<std::size_t>(frame_left_, bytes.size());
        take(lines_[frame_stream_], bytes.substr(0, n), sink);
        frame_left_ -= static_cast<std::uint32_t>(n);
        bytes.remove_prefix(n);
    }
    return {};
}

void LogStreamDecoder::finish(const LineSink& sink) {
    // Stdout and stderr first, the usual streams; then the rest.
    for (std::size_t stream : {std::size_t{1}, std::size_t{2}, std::size_t{0}, std::size_t{3}})
        end_line(lines_[stream], sink);
}

}  // namespace trawlex::sources::docker
