import { useEffect, useRef, useState } from "react";
import { useStore } from "../store/AppStore";
import type { Toast } from "../store/state";

export const toastLifetimeMs = 4000;

/** An error toast stays long enough to be read: 4000 ms plus a reading time of 60 ms a
 * character (about 16 characters a second), at least 8 s and at most 60 s; the close button
 * ends it sooner. Info and success toasts keep the plain 4000 ms. */
export const errorToastMinMs = 8000;
export const errorToastMaxMs = 60000;
export const readingMsPerCharacter = 60;

export function toastLifetime(toast: Pick<Toast, "type" | "message">): number {
  if (toast.type !== "error") return toastLifetimeMs;
  const reading = toastLifetimeMs + readingMsPerCharacter * toast.message.length;
  return Math.min(errorToastMaxMs, Math.max(errorToastMinMs, reading));
}

/** Once the pointer leaves a toast it stays at least this long, so that it does not vanish
 * the moment the reader looks away to the close button of another one. */
export const afterPointerMs = 2000;

/** One toast; it removes itself after its own lifetime, which later toasts do not restart.
 * The time stands still while the pointer is over the toast. A keyed toast has no lifetime:
 * it goes when its condition ends or the user closes it. */
export function ToastItem({ toast }: { toast: Toast }) {
  const { dispatch } = useStore();
  const { id } = toast;
  const [hovered, setHovered] = useState(false);
  const remaining = useRef(toastLifetime(toast));
  const lasting = toast.key !== undefined;
  useEffect(() => {
    if (hovered || lasting) return undefined;
    const started = Date.now();
    const timer = setTimeout(() => dispatch({ type: "REMOVE_TOAST", id }), remaining.current);
    return () => {
      clearTimeout(timer);
      remaining.current = Math.max(afterPointerMs, remaining.current - (Date.now() - started));
    };
  }, [id, dispatch, hovered, lasting]);
  return (
    <div
      className={`toast toast-${toast.type}`}
      role={toast.type === "error" ? "alert" : "status"}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      {/* Messages often carry outside text (names, URLs, back-end errors): always plain text. */}
      <span>{toast.message}</span>
      <button type="button" className="toast-close" aria-label="Close" onClick={() => dispatch({ type: "REMOVE_TOAST", id })}>
        ×
      </button>
    </div>
  );
}

export function ToastStack() {
  const { toasts } = useStore().state;
  if (toasts.length === 0) return null;
  return (
    <div className="toast-stack">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
