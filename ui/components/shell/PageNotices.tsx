import { Notice } from "@/controls/Notice";
import { useNoticeStore } from "@/stores/noticeStore";

/** The page's open notices, oldest first, under the title bar. */
export function PageNotices() {
  const notices = useNoticeStore((s) => s.notices);
  const dismiss = useNoticeStore((s) => s.dismissNotice);
  if (notices.length === 0) return null;
  return (
    <div data-testid="page-notices" className="flex shrink-0 flex-col">
      {notices.map((notice) => (
        <Notice key={notice.id} title={notice.title} text={notice.text} onDismiss={() => dismiss(notice.id)} />
      ))}
    </div>
  );
}
