import type { MouseEvent } from "react";
import { MessageSquarePlus, Settings } from "lucide-react";
import { Button } from "@/controls/Button";
import { useWindowDrag } from "@/controls/useWindowDrag";
import { Sidebar } from "@/components/sidebar/Sidebar";
import { SearchToolbar } from "@/components/toolbar/Toolbar";
import { LogTable } from "@/components/table/LogTable";
import { TabsBar } from "./TabsBar";

// Blocks inside the title bar that must never start a window drag, not even on their padding.
const keepFromDrag = (event: MouseEvent) => event.stopPropagation();

export function AppShell() {
  const drag = useWindowDrag();
  return (
    <div className="flex h-screen flex-col overflow-hidden bg-[var(--bg-secondary)] text-[var(--text-primary)]">
      <header
        data-testid="title-bar"
        onMouseDown={drag.onMouseDown}
        className="flex h-9 shrink-0 items-center border-b border-[var(--border-subtle)] bg-[var(--sidebar-bg)] cursor-grab active:cursor-grabbing"
      >
        <div data-testid="title-bar-tabs" className="h-full pl-[72px]" onMouseDown={keepFromDrag}>
          <TabsBar />
        </div>
        <div data-testid="title-bar-spacer" className="h-full flex-1" />
        <div data-testid="title-bar-buttons" className="flex items-center gap-0.5 pr-1.5" onMouseDown={keepFromDrag}>
          {/* Their dialogs are not mounted yet. */}
          <Button variant="ghost" size="md" title="Send feedback" aria-label="Send feedback">
            <MessageSquarePlus size={15} />
          </Button>
          <Button variant="ghost" size="md" title="Settings" aria-label="Settings">
            <Settings size={15} />
          </Button>
        </div>
      </header>
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col">
          <SearchToolbar />
          <div className="relative flex min-h-0 flex-1 flex-col">
            <LogTable />
          </div>
        </main>
      </div>
    </div>
  );
}
