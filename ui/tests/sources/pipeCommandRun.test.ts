// The pipe dialog's command, run as a user would paste it: it must end once its input ends, with
// every line delivered, or the pipe source waits on it for ever.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { pipeCommandLine } from "@/components/sources/pipeCommand";

const DEADLINE_MS = 10000;

interface Run {
  code: number | null;
  killed: boolean;
  stderr: string;
}

function runShell(line: string, home: string): Promise<Run> {
  return new Promise((resolve) => {
    execFile("sh", ["-c", line], { timeout: DEADLINE_MS, env: { ...process.env, HOME: home } }, (error, _stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === "number" ? error.code : null) : 0, killed: error?.killed ?? false, stderr });
    });
  });
}

// A socket where the pipe source's would be; resolves with what one writer sent once it closed.
function listen(path: string): { server: Server; received: Promise<string> } {
  let deliver: (text: string) => void = () => {};
  const received = new Promise<string>((resolve) => (deliver = resolve));
  const server = createServer((socket) => {
    let text = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk: string) => (text += chunk));
    socket.on("end", () => {
      socket.end();
      deliver(text);
    });
  });
  server.listen(path);
  return { server, received };
}

describe("the pipe dialog's command without the helper", () => {
  let home: string;
  let server: Server | undefined;

  beforeEach(() => {
    home = mkdtempSync(join(tmpdir(), "trawlex-pipe-command-"));
    mkdirSync(join(home, ".trawlex", "pipes"), { recursive: true });
  });
  afterEach(() => {
    server?.close();
    server = undefined;
    rmSync(home, { recursive: true, force: true });
  });

  it.each([
    ["two lines", "printf 'first line\\nsecond line\\n'", "first line\nsecond line\n"],
    ["a Python traceback on standard error", "{ printf 'Traceback (most recent call last):\\n  File \"app.py\", line 3\\n' >&2; }", 'Traceback (most recent call last):\n  File "app.py", line 3\n'],
    ["no output at all", "true", ""],
  ])("ends when %s has been sent", async (_name, command, expected) => {
    const listening = listen(join(home, ".trawlex", "pipes", "api.sock"));
    server = listening.server;
    await new Promise<void>((resolve) => listening.server.once("listening", () => resolve()));

    const shown = pipeCommandLine("api", false);
    expect(shown.startsWith("your-command ")).toBe(true);
    const run = await runShell(shown.replace("your-command", command), home);

    expect(run.killed).toBe(false);
    expect(run).toMatchObject({ code: 0 });
    expect(await listening.received).toBe(expected);
  });
});
