import { useEffect } from "react";
import { useStore } from "../store/AppStore";
import type { Toast } from "../store/state";

export const toastLifetimeMs = 4000;

/** One toast; it removes itself after its own 4000 ms, which later toasts do not restart. */
export function ToastItem({ toast }: { toast: Toast }) {
  const { dispatch } = useStore();
  const { id } = toast;
  useEffect(() => {
    const timer = setTimeout(() => dispatch({ type: "REMOVE_TOAST", id }), toastLifetimeMs);
    return () => clearTimeout(timer);
  }, [id, dispatch]);
  return (
    <div className={`toast toast-${toast.type}`} role={toast.type === "error" ? "alert" : "status"}>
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
