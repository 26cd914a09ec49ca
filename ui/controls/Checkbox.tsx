import { Checkbox as BaseCheckbox } from "@base-ui/react/checkbox";
import { cn } from "./cn";

export interface CheckboxProps {
  checked: boolean;
  onCheckedChange?: (checked: boolean) => void;
  indeterminate?: boolean;
  disabled?: boolean;
  "aria-label"?: string;
  title?: string;
  "data-testid"?: string;
  className?: string;
}

export function Checkbox({
  checked,
  onCheckedChange,
  indeterminate = false,
  disabled,
  title,
  className,
  ...aria
}: CheckboxProps) {
  return (
    <BaseCheckbox.Root
      checked={checked}
      indeterminate={indeterminate}
      disabled={disabled}
      onCheckedChange={(next) => onCheckedChange?.(next)}
      title={title}
      aria-label={aria["aria-label"]}
      data-testid={aria["data-testid"]}
      className={cn(
        "inline-flex items-center justify-center shrink-0 w-[14px] h-[14px] rounded-[3px] cursor-pointer",
        "border border-[var(--border-muted)] bg-[var(--bg-subtle)] text-[var(--text-muted)]",
        "hover:border-[var(--border-default)] hover:bg-[var(--bg-hover)]",
        "data-[checked]:bg-[var(--bg-hover-strong)] data-[indeterminate]:bg-[var(--bg-hover-strong)]",
        "outline-none focus-visible:outline focus-visible:outline-1 focus-visible:outline-offset-2 focus-visible:outline-[var(--text-faint)]",
        className,
      )}
    >
      <BaseCheckbox.Indicator className="flex items-center justify-center">
        {indeterminate ? (
          <span data-mark="bar" className="block w-[8px] h-[2px] rounded-[1px] bg-current" />
        ) : (
          <svg data-mark="tick" width="8" height="6" viewBox="0 0 8 6" fill="none" aria-hidden="true">
            <polyline
              points="1,3 3,5 7,1"
              stroke="currentColor"
              strokeWidth="1.5"
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          </svg>
        )}
      </BaseCheckbox.Indicator>
    </BaseCheckbox.Root>
  );
}
