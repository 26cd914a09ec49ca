import type { ComponentProps } from "react";
import { Button as BaseButton } from "@base-ui/react/button";
import { cn } from "./cn";

export type ButtonVariant = "ghost" | "ghost-menu" | "bordered" | "accent" | "inline";
export type ButtonSize = "xs" | "sm" | "md";

export interface ButtonProps extends Omit<ComponentProps<typeof BaseButton>, "className"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Pressed/selected look; only the bordered variant shows it. */
  active?: boolean;
  className?: string;
}

const VARIANTS: Record<ButtonVariant, string> = {
  ghost:
    "inline-flex items-center justify-center bg-transparent border-0 text-[var(--text-subtle)] " +
    "transition-colors duration-[120ms] ease-out hover:bg-[var(--bg-hover)] hover:text-[var(--text-primary)] " +
    "disabled:opacity-35 disabled:cursor-default",
  "ghost-menu":
    "flex w-full items-center justify-start gap-[9px] px-[10px] py-[7px] rounded-[var(--radius-sm)] " +
    "bg-transparent border-0 text-left text-[13px] text-[var(--text-secondary)] " +
    "transition-colors duration-[120ms] ease-out hover:bg-[var(--bg-hover)]",
  bordered:
    "inline-flex items-center justify-center bg-transparent border border-[var(--border-muted)] text-[var(--text-subtle)] " +
    "transition-colors duration-[120ms] ease-out hover:border-[var(--border-default)] hover:bg-[var(--bg-hover)] " +
    "disabled:opacity-35 disabled:cursor-default",
  accent:
    "inline-flex items-center justify-center bg-[var(--accent-blue)] text-white border-0 " +
    "transition-colors duration-[120ms] ease-out hover:bg-[var(--accent-blue-hover)]",
  inline:
    "inline p-0 leading-none bg-transparent border-0 text-[var(--text-subtle)] " +
    "transition-colors duration-[120ms] ease-out hover:text-[var(--text-primary)]",
};

const ACTIVE_BORDERED =
  "bg-[var(--accent-blue-bg)] text-[var(--accent-blue-text)] border-[var(--accent-blue-border)] " +
  "hover:bg-[var(--accent-blue-bg)] hover:border-[var(--accent-blue-border)]";

const SIZES: Record<ButtonSize, string> = {
  xs: "w-[18px] h-[18px] shrink-0 rounded-[var(--radius-xs)]",
  sm: "w-[22px] h-[22px] shrink-0 rounded-[var(--radius-sm)]",
  md: "w-[26px] h-[26px] shrink-0 rounded-[var(--radius-sm)]",
};

export function Button({ variant = "ghost", size, active = false, className, type, ...rest }: ButtonProps) {
  return (
    <BaseButton
      type={type ?? "button"}
      className={cn(
        "cursor-pointer",
        VARIANTS[variant],
        size && SIZES[size],
        variant === "bordered" && active && ACTIVE_BORDERED,
        className,
      )}
      {...rest}
    />
  );
}
