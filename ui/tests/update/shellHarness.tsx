// Renders the app shell with its heavy areas stubbed out, for the banner and dialog wiring.
import { vi } from "vitest";

vi.mock("@/components/sidebar/Sidebar", () => ({ Sidebar: () => null }));
vi.mock("@/components/toolbar/Toolbar", () => ({ SearchToolbar: () => null }));
vi.mock("@/components/table/LogTable", () => ({ LogTable: () => null }));
vi.mock("@/components/histogram/HistogramStrip", () => ({ HistogramStrip: () => <div data-testid="histogram-stub" /> }));

export {};
