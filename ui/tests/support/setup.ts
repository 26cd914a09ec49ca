// Every test starts with empty local storage and without a shell.
import { afterEach, beforeAll, beforeEach } from "vitest";
import { cleanup } from "@testing-library/react";

// jsdom has no layout: the query editor measures text ranges and popups scroll themselves into
// view, which would throw there.
beforeAll(() => {
  const empty = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getClientRects ??= empty;
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Element.prototype.scrollIntoView ??= () => {};
});

beforeEach(() => {
  localStorage.clear();
  delete (window as { __TRAWLEX_SHELL__?: unknown }).__TRAWLEX_SHELL__;
});

afterEach(() => {
  cleanup();
});
