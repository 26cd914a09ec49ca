import { Plus } from "lucide-react";
import { useTabsStore } from "@/stores/tabsStore";
import { createTab } from "./tabActions";
import { TabItem } from "./TabItem";

export function TabsBar() {
  const tabs = useTabsStore((s) => s.tabs);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  const closable = tabs.length > 1;
  return (
    <div role="tablist" className="flex h-full max-w-[60vw] items-stretch overflow-x-auto">
      {tabs.map((tab) => (
        <TabItem key={tab.id} tab={tab} active={tab.id === activeTabId} closable={closable} />
      ))}
      <button
        type="button"
        title="New tab"
        aria-label="New tab"
        onClick={() => void createTab()}
        className="flex w-7 shrink-0 cursor-pointer items-center justify-center border-0 border-r border-[var(--border-subtle)] bg-transparent text-[var(--text-faint)] hover:bg-[var(--bg-hover)] hover:text-[var(--text-secondary)]"
      >
        <Plus size={13} />
      </button>
    </div>
  );
}
