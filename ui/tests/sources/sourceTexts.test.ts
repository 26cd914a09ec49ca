import { describe, expect, it } from "vitest";
import { formatLabel } from "@/components/sources/formatLabel";
import { pipeCommandLine, pipeNameError } from "@/components/sources/pipeCommand";
import { sourceStatusText } from "@/components/sources/sourceStatusText";

describe("formatLabel", () => {
  it.each([
    ["json_generic", "JSON"],
    ["docker_compose", "Docker Compose"],
    ["plaintext", "Plain Text"],
    ["env_logger", "Env Logger"],
    ["my_app_log", "My App Log"],
    ["web-access", "Web-Access"],
    ["v2_api", "V2 Api"],
    ["über_log", "Über Log"],
    ["already Upper", "Already Upper"],
    // Inherited object keys are not format labels.
    ["constructor", "Constructor"],
  ])("%s → %s", (format, label) => {
    expect(formatLabel(format)).toBe(label);
  });
});

describe("sourceStatusText", () => {
  it.each([
    [{ status: "loading", progress: 0.426, entryCount: 0 }, "Loading 43%…"],
    [{ status: "loading", progress: 0, entryCount: 0 }, "Loading 0%…"],
    [{ status: "loading", entryCount: 5 }, "Loading…"],
    [{ status: "waiting", entryCount: 0 }, "Waiting for connection…"],
    [{ status: "stopped", entryCount: 12 }, "Stopped"],
    [{ status: "active", entryCount: 0 }, ""],
    [{ status: "done", entryCount: 0 }, ""],
    [{ status: "done", entryCount: 1234567 }, (1234567).toLocaleString()],
    [{ status: "active", entryCount: 7 }, "7"],
    [{ status: "done", entryCount: 0, statusMessage: "exited with code 3" }, "exited with code 3"],
    [{ status: "done", entryCount: 1204, statusMessage: "exited with code 3" }, `${(1204).toLocaleString()} · exited with code 3`],
    [{ status: "stopped", entryCount: 5, statusMessage: "killed by signal 9" }, "Stopped · killed by signal 9"],
    [{ status: "active", entryCount: 9, statusMessage: "disk full: 1,204 lines not stored" }, "9 · disk full: 1,204 lines not stored"],
    [
      { status: "error", entryCount: 0, statusMessage: "Docker engine answered status 404: No such container: abc" },
      "Error · Docker engine answered status 404: No such container: abc",
    ],
    [{ status: "error", entryCount: 0 }, "Error"],
  ])("%o → %j", (record, text) => {
    expect(sourceStatusText(record)).toBe(text);
  });
});

describe("pipe names", () => {
  it.each([
    ["", "Name is required"],
    ["a".repeat(33), "Max 32 characters"],
    ["a".repeat(32), null],
    ["api worker", "Letters, numbers, - and _ only"],
    ["api.v2", "Letters, numbers, - and _ only"],
    ["café", "Letters, numbers, - and _ only"],
    // Length is checked before the characters.
    ["é".repeat(33), "Max 32 characters"],
    ["api-v2_worker", null],
  ])("%j → %j", (name, error) => {
    expect(pipeNameError(name)).toBe(error);
  });

  it("builds the nc form without the helper and the txpipe form with it", () => {
    expect(pipeCommandLine("api", false)).toBe("your-command 2>&1 | nc -N -U ~/.trawlex/pipes/api.sock");
    expect(pipeCommandLine("api", true)).toBe("your-command 2>&1 | txpipe api");
  });
});
