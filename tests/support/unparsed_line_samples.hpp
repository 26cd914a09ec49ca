#pragma once
// Logs as programs write them, with lines that their format does not parse or that carry no time:
// a Go panic and a Java frame among JSON lines, a macOS syslog whose messages go on in indented
// lines, and plain-text stacks of Go, Node and PHP and the header rows of a W3C log.

namespace trawlex::testing::samples {

// Lines: 0 JSON, 1-4 the panic, 5 JSON, 6 a Java frame, 7 JSON, 8 a plain line, 9 JSON.
inline constexpr const char* kJsonWithPanic =
    R"({"time":"2024-03-15T10:22:30Z","level":"info","msg":"serving on :8080"})" "\n"
    "panic: boom\n"
    "goroutine 1 [running]:\n"
    "main.main()\n"
    "\t/src/main.go:12 +0x1d\n"
    R"({"time":"2024-03-15T10:22:31Z","level":"info","msg":"restarted"})" "\n"
    "\tat com.example.App.run(App.java:12)\n"
    R"({"time":"2024-03-15T10:22:32Z","level":"warn","msg":"slow request"})" "\n"
    "worker pool drained\n"
    R"({"time":"2024-03-15T10:22:33Z","level":"error","msg":"giving up"})" "\n";

// Lines: 0 an entry, 1-2 its indented rest, 3 an entry, 4 an entry, 5 its indented rest.
inline constexpr const char* kSyslogWithIndentedLines =
    "Mar 15 10:22:30 host app[1]: Configuration Notice:\n"
    "\tASL Module \"com.example.sched\" claims selected messages.\n"
    "\tThose messages may not appear in standard system log files or in the ASL database.\n"
    "Mar 15 10:22:31 host app[1]: scheduler started\n"
    "Mar 15 10:22:32 host app[1]: Configuration Notice:\n"
    "\tASL Module \"com.example.backup\" sharing output destination \"/var/log/backup.log\".\n";

// Lines: 0 timed, 1-4 the stack without times, 5 timed.
inline constexpr const char* kPlainGoStack =
    "2024-03-15 10:22:30 worker started\n"
    "panic: runtime error: index out of range [3] with length 3\n"
    "goroutine 7 [running]:\n"
    "main.work(...)\n"
    "\t/app/main.go:42 +0x1d\n"
    "2024-03-15 10:22:31 worker restarted\n";

// Lines: 0 timed, 1-2 frames that fold into it, 3 a line without a time, 4 a frame after it.
inline constexpr const char* kPlainNodeStack =
    "2024-03-15T10:22:30.500Z Error: boom\n"
    "    at Object.<anonymous> (/app/index.js:3:9)\n"
    "    at Module._compile (node:internal/modules/cjs/loader:1105:14)\n"
    "Node.js v18.17.0\n"
    "    at process.processTicksAndRejections (node:internal/process/task_queues:95:5)\n";

// Lines: 0 timed, 1-4 the stack without times.
inline constexpr const char* kPlainPhpStack =
    "2024-03-15 10:22:30 PHP Fatal error:  Uncaught Exception: boom in /app/index.php:3\n"
    "Stack trace:\n"
    "#0 /app/index.php(7): fail()\n"
    "#1 {main}\n"
    "  thrown in /app/index.php on line 3\n";

// Lines: 0-3 header rows before the first time, 4-5 timed.
inline constexpr const char* kW3cHeaderRows =
    "#Software: Microsoft Internet Information Services 10.0\n"
    "#Version: 1.0\n"
    "#Date: 2024-03-15 10:22:00\n"
    "#Fields: date time s-ip cs-method cs-uri-stem sc-status\n"
    "2024-03-15 10:22:31 10.0.0.1 GET /index.html 200\n"
    "2024-03-15 10:22:32 10.0.0.1 GET /missing 404\n";

}  // namespace trawlex::testing::samples
