import { useEffect } from "react";
import { listenEvent, type StopListening } from "../api/events";
import { translate } from "../texts/translate";
import { useStore } from "./AppStore";

/** The back end's event when saving the state starts failing, and when a save works again. */
export const saveEvent = "state://save";
export const saveFailureToastKey = "save-failure";

export interface SaveNews {
  failed: boolean;
  reason?: string;
}

/** The toast's text for a failure's reason, as the back end words it. */
export function saveFailureMessage(reason: string): string {
  return `${translate("toast.saveFailed")} ${reason}`;
}

/**
 * Shows an error toast, with the reason, while the back end's saves fail: from the first failed
 * save until one succeeds again, when the toast goes by itself. Commands answer as usual
 * meanwhile; their changes live on in the program and are written by the next good save.
 */
export function useSaveFailureNotice(): void {
  const { dispatch } = useStore();
  useEffect(() => {
    let active = true;
    let stop: StopListening | null = null;
    listenEvent<SaveNews>(saveEvent, (message) => {
      const news = message?.payload;
      if (typeof news?.failed !== "boolean") return;
      if (news.failed) {
        const reason = typeof news.reason === "string" ? news.reason : "";
        dispatch({ type: "ADD_TOAST", toast: { message: saveFailureMessage(reason), type: "error", key: saveFailureToastKey } });
      } else {
        dispatch({ type: "REMOVE_TOAST_KEY", key: saveFailureToastKey });
      }
    }).then(
      (stopListening) => {
        if (active) stop = stopListening;
        else stopListening().catch(() => undefined);
      },
      () => undefined,
    );
    return () => {
      active = false;
      stop?.().catch(() => undefined);
    };
  }, [dispatch]);
}
