import { Moon, Sun } from "lucide-react";
import { Button } from "@/controls/Button";
import { useThemeStore, type Theme } from "@/stores/themeStore";
import { SectionHeading } from "./sectionHeading";

const CHOICES: { theme: Theme; label: string; Icon: typeof Sun }[] = [
  { theme: "light", label: "Light", Icon: Sun },
  { theme: "dark", label: "Dark", Icon: Moon },
];

export function AppearanceSection() {
  const theme = useThemeStore((s) => s.theme);
  const toggleTheme = useThemeStore((s) => s.toggleTheme);
  return (
    <section>
      <SectionHeading>Appearance</SectionHeading>
      <div className="mb-2 text-[13px] text-(--text-secondary)">Theme</div>
      <div className="flex gap-2">
        {CHOICES.map(({ theme: choice, label, Icon }) => (
          <Button
            key={choice}
            variant="bordered"
            active={theme === choice}
            aria-pressed={theme === choice}
            className="h-8 gap-1.5 rounded-(--radius-md) px-3 text-[12px]"
            onClick={() => {
              if (theme !== choice) toggleTheme();
            }}
          >
            <Icon size={14} />
            {label}
          </Button>
        ))}
      </div>
    </section>
  );
}
