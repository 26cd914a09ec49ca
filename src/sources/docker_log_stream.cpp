/*
 * Cuts a container log body, arriving in reads of any size, into lines for a sink. The content
 * type picks the framing; feed then strips frame headers, or passes raw bytes straight through,
 * and take joins the payload to the unfinished line of its stream. Since header, frame and line
 * state outlive each call, reads must be fed in order, with finish called once after the last.
 */
#include "sources/docker_log_stream.hpp"

#include <algorithm>
#include <string>

namespace trawlex::sources::docker {

namespace {
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kStdout = 1;

void emit(std::string_view line, const LineSink& sink) {
    // The "\r" goes before the empty check, so a line of "\r" alone is dropped like an empty one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) sink(line);
}

// The media type without parameters, lower-cased: "Application/X; charset=y" -> "application/x".
std::string media_type(std::string_view content_type) {
    const auto semicolon = content_type.find(';');
    if (semicolon != std::string_view::npos) content_type = content_type.substr(0, semicolon);
    // Trimming follows the cut at the semicolon, since "a/b ; c=d" leaves a space behind.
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

// Finished and unfinished lines are cut alike, so the pieces do not depend on how the reads were cut.
std::string_view LogStreamDecoder::hand_on_pieces(std::string_view line, const LineSink& sink) const {
    // With a limit of 4, "abcdefghij" goes out as "abcd" and "efgh", and "ij" is returned. An
    // exact multiple returns an empty rest, which emit skips.
    while (line.size() >= max_line_) {
        sink(line.substr(0, max_line_));
        line.remove_prefix(max_line_);
    }
    return line;
}

void LogStreamDecoder::take(std::size_t stream, std::string_view bytes, const LineSink& sink) {
    std::string& partial = partial_[stream];
    for (;;) {
        const auto newline = bytes.find('\n');
        if (newline == std::string_view::npos) break;
        // With nothing held over, the line is passed on as a view into the read, without a copy.
        if (partial.empty()) {
            emit(hand_on_pieces(bytes.substr(0, newline), sink), sink);
        } else {
            partial.append(bytes.substr(0, newline));
            emit(hand_on_pieces(partial, sink), sink);
            partial.clear();
        }
        bytes.remove_prefix(newline + 1);
    }
    partial.append(bytes);
    // Drops what was just handed on, so a held line stays shorter than max_line_ and finish need
    // not cut it.
    partial.erase(0, partial.size() - hand_on_pieces(partial, sink).size());
}

base::Result<void> LogStreamDecoder::feed(std::string_view bytes, const LineSink& sink) {
    if (framing_ == LogFraming::Raw) {
        take(kStdout, bytes, sink);
        return {};
    }
    while (!bytes.empty()) {
        if (frame_left_ == 0) {
            const std::size_t need = kHeaderSize - header_.size();
            // substr stops at the end of the read, so a header split as 3 and 5 bytes is completed
            // by the next call.
            header_.append(bytes.substr(0, need));
            bytes.remove_prefix(std::min(need, bytes.size()));
            if (header_.size() < kHeaderSize) break;
            const auto type = static_cast<unsigned char>(header_[0]);
            if (type >= partial_.size())
                return base::make_error("malformed log stream: unknown stream type " + std::to_string(type));
            frame_stream_ = type;
            frame_left_ = 0;
            // Length bytes 0, 0, 1, 2 give 258. A length of 0 makes the next round read another
            // header.
            for (std::size_t i = 4; i < kHeaderSize; ++i)
                frame_left_ = (frame_left_ << 8) | static_cast<unsigned char>(header_[i]);
            header_.clear();
            continue;
        }
        const std::size_t n = std::min<std::size_t>(frame_left_, bytes.size());
        take(frame_stream_, bytes.substr(0, n), sink);
        frame_left_ -= static_cast<std::uint32_t>(n);
        bytes.remove_prefix(n);
    }
    return {};
}

void LogStreamDecoder::finish(const LineSink& sink) {
    // Stdout and stderr first, the usual streams; then the rest.
    for (std::size_t stream : {std::size_t{1}, std::size_t{2}, std::size_t{0}, std::size_t{3}}) {
        emit(partial_[stream], sink);
        // Cleared so that a second call does not repeat the line.
        partial_[stream].clear();
    }
}

}  // namespace trawlex::sources::docker
