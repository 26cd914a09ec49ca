import { Palette, Terminal } from "lucide-react";
import { Button } from "@/controls/Button";
import { cn } from "@/controls/cn";
import { DialogFrame, DialogHeader } from "@/controls/DialogFrame";
import { AppearanceSection } from "./AppearanceSection";
import { CommandLineSection } from "./CommandLineSection";
import { useSettingsStore, type SettingsSection } from "./settingsStore";

interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

const SECTIONS: { id: SettingsSection; label: string; Icon: typeof Palette }[] = [
  { id: "appearance", label: "Appearance", Icon: Palette },
  { id: "cli", label: "CLI", Icon: Terminal },
];

export function SettingsDialog({ open, onOpenChange }: SettingsDialogProps) {
  const section = useSettingsStore((s) => s.section);
  const selectSection = useSettingsStore((s) => s.selectSection);

  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} className="max-w-[680px]">
      <div data-testid="settings-dialog">
        <DialogHeader title="Settings" />
        <div className="flex min-h-[400px]">
          <nav
            aria-label="Settings sections"
            className="flex w-[176px] shrink-0 flex-col gap-0.5 rounded-bl-(--radius-lg) border-r border-(--border-subtle) bg-(--sidebar-bg) p-2"
          >
            {SECTIONS.map(({ id, label, Icon }) => (
              <Button
                key={id}
                variant="ghost-menu"
                aria-current={section === id ? "true" : undefined}
                className={cn(section === id && "bg-(--bg-hover) font-medium text-(--text-primary)")}
                onClick={() => selectSection(id)}
              >
                <Icon size={14} />
                {label}
              </Button>
            ))}
          </nav>
          <div className="min-w-0 flex-1 overflow-y-auto p-5">
            {section === "appearance" ? <AppearanceSection /> : <CommandLineSection />}
          </div>
        </div>
      </div>
    </DialogFrame>
  );
}
