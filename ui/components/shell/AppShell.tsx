import { useState, type MouseEvent } from "react";
import { MessageSquarePlus, Settings } from "lucide-react";
import { Button } from "@/controls/Button";
import { useWindowDrag } from "@/controls/useWindowDrag";
import { Sidebar } from "@/components/sidebar/Sidebar";
import { SearchToolbar } from "@/components/toolbar/Toolbar";
import { LogTable } from "@/components/table/LogTable";
import { HistogramStrip } from "@/components/histogram/HistogramStrip";
import { FeedbackDialog } from "@/components/feedback/FeedbackDialog";
import { SettingsDialog } from "@/components/settings/SettingsDialog";
import { UpdateBanner } from "@/components/update/UpdateBanner";
import { useUpdateChecker } from "@/components/update/useUpdateChecker";
import { PageNotices } from "./PageNotices";
import { TabsBar } from "./TabsBar";

// Blocks inside the title bar that must never start a window drag, not even on their padding.
const keepFromDrag = (event: MouseEvent) => event.stopPropagation();

export function AppShell() {
  const drag = useWindowDrag();
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  // Forgotten on restart: a dismissed version is offered again by the next run.
  const [dismissedVersion, setDismissedVersion] = useState<string | null>(null);
  const updates = useUpdateChecker();
  const { pending } = updates;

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
          <Button
            variant="ghost"
            size="md"
            title="Send feedback"
            aria-label="Send feedback"
            onClick={() => setFeedbackOpen(true)}
          >
            <MessageSquarePlus size={15} />
          </Button>
          <Button variant="ghost" size="md" title="Settings" aria-label="Settings" onClick={() => setSettingsOpen(true)}>
            <Settings size={15} />
          </Button>
        </div>
      </header>
      {pending && pending.version !== dismissedVersion && (
        <UpdateBanner
          update={pending}
          updating={updates.updating}
          error={updates.error}
          installUpdate={() => void updates.installUpdate()}
          onDismiss={() => setDismissedVersion(pending.version)}
        />
      )}
      <PageNotices />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col">
          <SearchToolbar />
          <HistogramStrip />
          <div className="relative flex min-h-0 flex-1 flex-col">
            <LogTable />
          </div>
        </main>
      </div>
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
    </div>
  );
}
