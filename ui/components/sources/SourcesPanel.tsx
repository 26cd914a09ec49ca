import { useEffect, useMemo, useRef, useState } from "react";
import { Plus } from "lucide-react";
import { checkCliInstalled } from "@/bridge/commands";
import { useCommandSource, useOpenFileSource, useRemoveSource } from "@/bridge/sourceHooks";
import { errorText } from "@/bridge/errorText";
import { useNoticeStore } from "@/stores/noticeStore";
import { Button } from "@/controls/Button";
import { useOutsideClick } from "@/controls/useOutsideClick";
import { useWindowDrag } from "@/controls/useWindowDrag";
import { useSourceActionsStore } from "@/stores/sourceActionsStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { AddSourceMenu } from "./AddSourceMenu";
import { CommandSourceDialog, type CommandEditTarget } from "./CommandSourceDialog";
import { DockerSourceDialog } from "./DockerSourceDialog";
import { PipeSourceDialog } from "./PipeSourceDialog";
import { SourceRow, type SourceRowActions } from "./SourceRow";
import { toggleSourceVisibility } from "./toggleSourceVisibility";

const NO_HIDDEN: readonly string[] = [];

export function SourcesPanel() {
  const sources = useSourcesStore((s) => s.sources);
  const colors = useSourcesStore((s) => s.sourceColors);
  const setSourceColor = useSourcesStore((s) => s.setSourceColor);
  const pending = useSourceActionsStore((s) => s.pending);
  const hidden = useTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.hiddenSourceIds ?? NO_HIDDEN);
  const openFile = useOpenFileSource();
  const { stopCommand, restartCommand } = useCommandSource();
  const removeSource = useRemoveSource();
  const drag = useWindowDrag();

  const [menuOpen, setMenuOpen] = useState(false);
  const [paletteFor, setPaletteFor] = useState<string | null>(null);
  const [pipeOpen, setPipeOpen] = useState(false);
  const [commandOpen, setCommandOpen] = useState(false);
  const [dockerOpen, setDockerOpen] = useState(false);
  const [editTarget, setEditTarget] = useState<CommandEditTarget | null>(null);
  const [cliInstalled, setCliInstalled] = useState<boolean | null>(null);
  const checkingCli = useRef(false);

  const menuRef = useRef<HTMLDivElement>(null);
  useOutsideClick(menuRef, menuOpen, () => setMenuOpen(false), "mousedown");

  // Escape closes an open menu or palette (and, being theirs, leaves the details panel open).
  const popupOpen = menuOpen || paletteFor !== null;
  useEffect(() => {
    if (!popupOpen) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setMenuOpen(false);
      setPaletteFor(null);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [popupOpen]);

  const list = [...sources.values()];
  const hiddenSet = new Set(hidden);

  const openPipe = async () => {
    setMenuOpen(false);
    if (cliInstalled === null) {
      if (checkingCli.current) return;
      checkingCli.current = true;
      try {
        setCliInstalled(await checkCliInstalled());
      } catch (error) {
        console.error("Failed to check txpipe:", error);
        return;
      } finally {
        checkingCli.current = false;
      }
    }
    setPipeOpen(true);
  };

  // Made once: each uses only setters and page-wide actions, so rows whose source did not change
  // are not drawn again.
  const actions = useMemo<SourceRowActions>(
    () => ({
      toggleVisible: (source) => toggleSourceVisibility(source.id),
      togglePalette: (source) => setPaletteFor((open) => (open === source.id ? null : source.id)),
      closePalette: (source) => setPaletteFor((open) => (open === source.id ? null : open)),
      pickColor: (source, color) => {
        setSourceColor(source.id, color);
        setPaletteFor(null);
      },
      edit: (source: SourceRecord) => {
        const config = source.commandConfig;
        if (!config) return;
        setEditTarget({ sourceId: source.id, name: config.name, command: config.command, cwd: config.cwd });
      },
      stop: (source) => void stopCommand(source.id),
      restart: (source: SourceRecord) => {
        const config = source.commandConfig;
        if (!config) return;
        // Resume and Restart act from the row, where no dialog can hold the error.
        restartCommand(source.id, config.name, config.command, config.cwd).catch((error: unknown) =>
          useNoticeStore.getState().addNotice(`Could not restart ${config.name}:`, errorText(error)),
        );
      },
      remove: (source) => void removeSource(source.id),
    }),
    [setSourceColor, stopCommand, restartCommand, removeSource],
  );

  return (
    <section aria-label="Sources" className="px-2 pt-2.5 pb-1.5">
      <div
        className="flex cursor-grab items-center px-1 pb-2 active:cursor-grabbing"
        onMouseDown={drag.onMouseDown}
      >
        <h2 className="pointer-events-none m-0 text-[12px] font-medium tracking-wider text-(--text-faint)">Sources</h2>
        {list.length > 0 ? (
          <span
            data-testid="sources-count"
            className="pointer-events-none ml-1.5 inline-flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-(--bg-elevated) px-1 text-[11px] font-medium text-(--text-muted)"
          >
            {list.length}
          </span>
        ) : null}
        <div ref={menuRef} className="relative ml-auto">
          <Button
            variant="ghost"
            size="sm"
            title="Add source"
            aria-label="Add source"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <Plus size={13} strokeWidth={2.5} />
          </Button>
          {menuOpen ? (
            <AddSourceMenu
              onOpenFile={() => {
                setMenuOpen(false);
                void openFile();
              }}
              onPipe={() => void openPipe()}
              onCommand={() => {
                setMenuOpen(false);
                setCommandOpen(true);
              }}
              onDocker={() => {
                setMenuOpen(false);
                setDockerOpen(true);
              }}
            />
          ) : null}
        </div>
      </div>

      {list.length === 0 ? (
        <p className="m-0 px-1 text-[12px] text-(--text-faint)">No sources open</p>
      ) : (
        <ul className="m-0 flex list-none flex-col p-0">
          {list.map((source) => (
            <SourceRow
              key={source.id}
              source={source}
              color={colors.get(source.id)}
              visible={!hiddenSet.has(source.id)}
              paletteOpen={paletteFor === source.id}
              pending={pending.get(source.id)}
              actions={actions}
            />
          ))}
        </ul>
      )}

      <PipeSourceDialog
        open={pipeOpen}
        onOpenChange={setPipeOpen}
        cliInstalled={cliInstalled === true}
        onCliInstalled={() => setCliInstalled(true)}
      />
      {/* Mounted only while open, so the run-mode and Docker dialogs start fresh every time. */}
      {commandOpen ? <CommandSourceDialog open onOpenChange={setCommandOpen} /> : null}
      {editTarget ? (
        <CommandSourceDialog
          key={`edit-${editTarget.sourceId}`}
          open
          onOpenChange={(open) => {
            if (!open) setEditTarget(null);
          }}
          editTarget={editTarget}
        />
      ) : null}
      {dockerOpen ? <DockerSourceDialog open onOpenChange={setDockerOpen} /> : null}
    </section>
  );
}
