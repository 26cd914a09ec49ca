import type { ReactNode } from "react";

export function SectionHeading({ children }: { children: ReactNode }) {
  return (
    <h3 className="m-0 mb-3 text-[11px] font-semibold uppercase tracking-wider text-(--text-subtle)">{children}</h3>
  );
}

export function Code({ children }: { children: ReactNode }) {
  return (
    <code className="rounded-(--radius-xs) bg-(--bg-hover) px-1 py-px font-mono text-[12px] text-(--text-primary)">
      {children}
    </code>
  );
}
