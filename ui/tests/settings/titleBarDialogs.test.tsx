import "../update/shellHarness";
import { beforeEach, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AppShell } from "@/components/shell/AppShell";
import { resetSettingsStore } from "@/components/settings/settingsStore";
import { installFakeShell } from "../support/fakeShell";

beforeEach(() => {
  resetSettingsStore();
  installFakeShell();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

it.each([
  ["Send feedback", "feedback-dialog", "Send Feedback"],
  ["Settings", "settings-dialog", "Settings"],
])("the title bar's %s button opens its dialog, which closes again", async (button, testId, title) => {
  const user = userEvent.setup();
  render(<AppShell />);
  expect(screen.queryByTestId(testId)).toBeNull();
  await user.click(screen.getByRole("button", { name: button }));
  const dialog = screen.getByTestId(testId);
  expect(dialog.querySelector("h2")?.textContent).toBe(title);
  await user.keyboard("{Escape}");
  await waitFor(() => expect(screen.queryByTestId(testId)).toBeNull());
});
