// Every test starts with empty local storage and without a shell.
import { afterEach, beforeEach } from "vitest";
import { cleanup } from "@testing-library/react";

beforeEach(() => {
  localStorage.clear();
  delete (window as { __TRAWLEX_SHELL__?: unknown }).__TRAWLEX_SHELL__;
});

afterEach(() => {
  cleanup();
});
