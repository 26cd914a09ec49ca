// The mark after a text the back end sent cut: how many of its bytes were left out.

const groupedCount = new Intl.NumberFormat("en-US");

export function omittedText(bytes: number): string {
  return `… ${groupedCount.format(bytes)} more ${bytes === 1 ? "byte" : "bytes"}`;
}

export function OmittedMark({ bytes }: { bytes?: number }) {
  if (!bytes) return null;
  return (
    <span data-testid="omitted-mark" className="ml-1 select-none whitespace-nowrap text-(--text-faint)">
      {omittedText(bytes)}
    </span>
  );
}
