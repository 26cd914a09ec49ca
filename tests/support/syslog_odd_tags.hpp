#pragma once
// A BSD syslog file in which some tags do not fit the syslog pattern (a version after the program
// name, a second bracket, no colon), with what each line should give when read in 2024.

#include <array>
#include <string>
#include <string_view>

namespace trawlex::testing {

struct SyslogLine {
    std::string_view line;
    std::string_view time;     // RFC 3339; empty for a line that gives no entry
    std::string_view message;
};

inline constexpr std::string_view kSyslogReadAt = "2024-06-01T00:00:00Z";

inline constexpr std::array<SyslogLine, 10> kSyslogOddTags = {{
    {"Mar 15 10:22:30 combo sshd[2314]: Accepted publickey for deploy", "2024-03-15T10:22:30Z",
     "Accepted publickey for deploy"},
    {"Mar 15 10:22:31 combo syslogd 1.4.1: restart.", "2024-03-15T10:22:31Z", "combo syslogd 1.4.1: restart."},
    {"Mar 15 10:22:31 combo kernel: [    1.234] x", "2024-03-15T10:22:31Z", "[    1.234] x"},
    {"Mar 15 10:22:33 combo sandboxd[129] ([31211]): deny network-outbound /private/var/run/mDNSResponder",
     "2024-03-15T10:22:33Z", "combo sandboxd[129] ([31211]): deny network-outbound /private/var/run/mDNSResponder"},
    {"last message repeated 3 times", "", ""},
    {"Mar  5 08:01:02 combo CRON[9921]: (root) CMD (run-parts /etc/cron.hourly)", "2024-03-05T08:01:02Z",
     "(root) CMD (run-parts /etc/cron.hourly)"},
    {"Mar  5 08:01:03 combo -- MARK --", "2024-03-05T08:01:03Z", "combo -- MARK --"},
    {"Mar  5 08:01:04 combo su(pam_unix)[2421]: session opened for user root", "2024-03-05T08:01:04Z",
     "session opened for user root"},
    {"Mar  5 08:01:05 combo com.apple.xpc.launchd[1] (com.apple.quicklook[3713]): Service exited",
     "2024-03-05T08:01:05Z", "combo com.apple.xpc.launchd[1] (com.apple.quicklook[3713]): Service exited"},
    {"Mar  5 08:01:06 combo rpc.statd[1630]: Version 1.0.6 Starting", "2024-03-05T08:01:06Z", "Version 1.0.6 Starting"},
}};

// The file: each line with its "\n".
inline std::string syslog_odd_tags_text() {
    std::string out;
    for (const auto& l : kSyslogOddTags) {
        out.append(l.line);
        out.push_back('\n');
    }
    return out;
}

}  // namespace trawlex::testing
