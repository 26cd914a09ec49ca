// Time-of-day texts of the date range fields, HH:MM:SS in local time.

export interface TimeOfDay {
  hours: number;
  minutes: number;
  seconds: number;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Hours, minutes and seconds separated by colons; a missing or unreadable part counts as 0. */
export function parseTimeText(text: string): TimeOfDay {
  const [hours, minutes, seconds] = text.split(":").map((part) => {
    const n = Number.parseInt(part, 10);
    return Number.isFinite(n) ? n : 0;
  });
  return { hours: hours ?? 0, minutes: minutes ?? 0, seconds: seconds ?? 0 };
}

/** The local time of a moment as HH:MM:SS. */
export function formatTimeText(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** The local time of a moment as HH:MM. */
export function formatHourMinute(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
