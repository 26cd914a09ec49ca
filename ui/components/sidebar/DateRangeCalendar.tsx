import { DayPicker, type DateRange } from "react-day-picker";
import "react-day-picker/style.css";
import type { HistogramBucket } from "@/bridge/types";
import { calendarBounds } from "./dateRangeSelection";
import styles from "./dateRangeCalendar.module.css";

interface DateRangeCalendarProps {
  selection: DateRange | undefined;
  onSelect: (selection: DateRange | undefined) => void;
  buckets: readonly HistogramBucket[];
}

/** One month in range mode, limited to the days the histogram covers when there is one. */
export function DateRangeCalendar({ selection, onSelect, buckets }: DateRangeCalendarProps) {
  const { firstDay, lastDay, month } = calendarBounds(buckets);
  return (
    <div className={styles.calendar}>
      <DayPicker
        mode="range"
        selected={selection}
        onSelect={onSelect}
        defaultMonth={month}
        startMonth={firstDay}
        endMonth={lastDay}
        disabled={firstDay && lastDay ? [{ before: firstDay }, { after: lastDay }] : undefined}
      />
    </div>
  );
}
