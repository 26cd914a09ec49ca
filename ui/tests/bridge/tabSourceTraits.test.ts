import { beforeEach, describe, expect, it } from "vitest";
import { registerChannel, createChannel } from "@/bridge/sourceChannels";
import { tabSourceTraits } from "@/bridge/tabSourceTraits";
import type { ChannelMessage } from "@/bridge/types";
import { useColumnsStore } from "@/stores/columnsStore";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { installFakeShell, type FakeChannel } from "../support/fakeShell";
import { resetStores, sourceRecord } from "./resetStores";

const detected = (id: string, hasLevel: boolean, displayFields: string[] = []): SourceRecord =>
  sourceRecord(id, { detectedFormat: "f", hasLevel, displayFields });

describe("the rule", () => {
  const apache = detected("apache", true, ["module"]);
  const java = detected("java", true, ["thread", "module"]);
  const plain = detected("plain", false);
  const json = detected("json", false, ["service"]);
  const loading = sourceRecord("loading");

  it.each([
    { name: "no source", sources: [], hidden: [], hasLevel: true, fields: [] },
    { name: "a source not detected yet", sources: [loading], hidden: [], hasLevel: true, fields: [] },
    { name: "a plain source", sources: [plain], hidden: [], hasLevel: false, fields: [] },
    { name: "plain beside one not detected", sources: [plain, loading], hidden: [], hasLevel: false, fields: [] },
    { name: "two level sources, then plain", sources: [apache, java, plain], hidden: [], hasLevel: true, fields: ["module", "thread"] },
    { name: "plain first, then a level source", sources: [plain, apache], hidden: [], hasLevel: true, fields: ["module"] },
    { name: "the level sources hidden", sources: [apache, java, plain], hidden: ["apache", "java"], hasLevel: false, fields: [] },
    { name: "the plain source hidden", sources: [apache, plain, json], hidden: ["plain"], hasLevel: true, fields: ["module", "service"] },
    { name: "every source hidden", sources: [apache, plain], hidden: ["apache", "plain"], hasLevel: true, fields: [] },
    { name: "hidden ids of sources gone", sources: [json], hidden: ["apache"], hasLevel: false, fields: ["service"] },
  ])("$name: levels $hasLevel, columns $fields", ({ sources, hidden, hasLevel, fields }) => {
    expect(tabSourceTraits(sources, hidden)).toEqual({ hasLevel, displayFields: fields });
  });
});

describe("the active tab follows its sources", () => {
  const format = (hasLevel: boolean, displayFields: string[]): ChannelMessage => ({
    type: "formatDetected",
    displayFields,
    hasLevel,
    format: "f",
  });
  const open = (id: string, message: ChannelMessage) => {
    useSourcesStore.getState().addSource(sourceRecord(id));
    const channel = createChannel();
    registerChannel(id, channel);
    (channel as unknown as FakeChannel).push(message);
  };
  const hasLevel = () => useLogViewStore.getState().hasLevel;
  const pinned = () => useColumnsStore.getState().pinnedColumns;
  const hide = (ids: string[]) => {
    const { activeTabId, saveTabState } = useTabsStore.getState();
    saveTabState(activeTabId, { hiddenSourceIds: ids });
  };

  beforeEach(() => {
    installFakeShell().on("list_sources", []).on("get_total_count", 0);
    resetStores();
  });

  it("a plain source opened last hides levels only where it is all the tab shows", () => {
    open("apache", format(true, []));
    open("java", format(true, ["thread"]));
    open("plain", format(false, []));
    expect(hasLevel()).toBe(true);
    const first = useTabsStore.getState().activeTabId;
    useTabsStore.getState().addTab();
    hide(["apache", "java"]);
    expect(hasLevel()).toBe(false);
    expect(pinned()).toEqual([]);
    useTabsStore.getState().setActiveTab(first);
    expect(hasLevel()).toBe(true);
    expect(pinned()).toEqual(["thread"]);
  });

  it("removing the plain source brings levels back, and a new tab has them", () => {
    open("java", format(true, []));
    hide(["java"]);
    open("plain", format(false, []));
    expect(hasLevel()).toBe(false);
    useSourcesStore.getState().removeSource("plain");
    expect(hasLevel()).toBe(true);
    hide([]);
    useTabsStore.getState().addTab();
    expect(hasLevel()).toBe(true);
  });

  it("default columns come and go with the sources that give them; the user's stay", () => {
    open("json", format(false, ["service", "user"]));
    expect(pinned()).toEqual(["service", "user"]);
    useColumnsStore.getState().addColumn("host");
    useColumnsStore.getState().removeColumn("user");
    open("java", format(true, ["thread", "user"]));
    expect(pinned()).toEqual(["service", "host", "thread"]);
    hide(["json"]);
    expect(pinned()).toEqual(["host", "thread"]);
    hide(["java"]);
    expect(pinned()).toEqual(["host", "service"]);
    useSourcesStore.getState().removeSource("json");
    expect(pinned()).toEqual(["host"]);
  });
});
