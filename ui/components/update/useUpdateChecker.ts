// Looks for a newer version once when mounted and again on every "Check for Updates…" of the app
// menu; installs the one found on request. The shell's updater verifies the package's signature.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  listen,
  restartApp,
  showMessageDialog,
  type UpdateInfo,
} from "@/bridge/shell";
import { errorText } from "@/bridge/errorText";

export const CHECK_UPDATES_EVENT = "menu:check-updates";

export interface UpdateChecker {
  /** The update found by the last check that found one. */
  pending: UpdateInfo | null;
  updating: boolean;
  /** The text of the last install failure, kept until the next install starts. */
  error: string | null;
  installUpdate(): Promise<void>;
}

export function useUpdateChecker(): UpdateChecker {
  const [pending, setPending] = useState<UpdateInfo | null>(null);
  const [updating, setUpdating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const pendingRef = useRef<UpdateInfo | null>(null);
  const updatingRef = useRef(false);
  // A remount in development mode must not run the automatic check twice.
  const checkedAtMount = useRef(false);

  const check = useCallback(async (manual: boolean) => {
    let update: UpdateInfo | null;
    try {
      update = await checkForUpdate();
    } catch (e) {
      // Offline or no manifest: say nothing, also when the user asked.
      console.error("Failed to check for updates:", e);
      return;
    }
    if (update) {
      pendingRef.current = update;
      setPending(update);
    } else if (manual) {
      showMessageDialog("You're up to date!", { title: "trawlex", kind: "info" }).catch((e: unknown) =>
        console.error("Failed to show the update message:", e),
      );
    }
  }, []);

  useEffect(() => {
    if (!checkedAtMount.current) {
      checkedAtMount.current = true;
      void check(false);
    }
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listen(CHECK_UPDATES_EVENT, () => void check(true))
      .then((stop) => {
        // Unmounted before the listener was in place.
        if (stopped) stop();
        else unlisten = stop;
      })
      .catch((e: unknown) => console.error("Failed to listen for update checks:", e));
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [check]);

  const installUpdate = useCallback(async () => {
    if (!pendingRef.current || updatingRef.current) return;
    updatingRef.current = true;
    setUpdating(true);
    setError(null);
    try {
      await downloadAndInstallUpdate();
      await restartApp();
    } catch (e) {
      setError(errorText(e));
    } finally {
      updatingRef.current = false;
      setUpdating(false);
    }
  }, []);

  return { pending, updating, error, installUpdate };
}
