import { CircleCheck, TriangleAlert } from "lucide-react";
import { Button } from "@/controls/Button";
import { useSettingsStore } from "./settingsStore";
import { Code, SectionHeading } from "./sectionHeading";

export function CommandLineSection() {
  const { installed, inPath, installing } = useSettingsStore((s) => s.cli);
  const installCli = useSettingsStore((s) => s.installCli);
  return (
    <section>
      <SectionHeading>Command Line</SectionHeading>
      <p className="m-0 mb-4 text-[13px] leading-relaxed text-(--text-secondary)">
        Use the <Code>trawlex</Code> CLI to access your logs directly from the terminal.
      </p>
      <div data-testid="cli-status" className="mb-3 flex items-center gap-1.5 text-[13px] text-(--text-secondary)">
        {installed === null ? (
          <span className="text-(--text-muted)">Checking…</span>
        ) : installed ? (
          <>
            <CircleCheck size={14} className="shrink-0 text-(--status-active)" aria-hidden />
            <span>Installed at</span> <Code>~/.local/bin/trawlex</Code>
          </>
        ) : (
          <>
            <TriangleAlert size={14} className="shrink-0 text-(--level-warn-text)" aria-hidden />
            <span>Not installed</span>
          </>
        )}
      </div>
      {inPath === false && (
        <p data-testid="cli-path-hint" className="m-0 mb-3 text-[12px] leading-relaxed text-(--text-muted)">
          Add <Code>~/.local/bin</Code> to your{" "}<Code>PATH</Code> to use the{" "}<Code>trawlex</Code> command.
        </p>
      )}
      <Button
        variant={installed ? "bordered" : "accent"}
        disabled={installing}
        className="h-8 rounded-(--radius-md) px-3 text-[12px] disabled:opacity-35 disabled:cursor-default"
        onClick={() => void installCli()}
      >
        {installing ? "Installing…" : installed ? "Reinstall" : "Install"}
      </Button>
    </section>
  );
}
