import { useLayoutEffect, type RefObject } from "react";

const focusable = "a[href], button, input, select, textarea, [tabindex]";

/** The controls of `root` that the Tab key stops at, in document order. */
export function tabStopsIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter(
    (element) => element.tabIndex >= 0 && !element.matches(":disabled"),
  );
}

/**
 * Keeps the keyboard in an open dialog. On open the focus moves into `panel`: to its element
 * marked `data-autofocus`, else the first control of its `.modal-body`, else its first control,
 * else the panel itself. Tab and Shift+Tab go round the panel's controls (only the newest open
 * dialog answers, when one opens over another). When the dialog closes, the focus goes back to
 * the element that had it before, if that is still in the document.
 */
export function useDialogFocus(panel: RefObject<HTMLElement>, open: boolean): void {
  useLayoutEffect(() => {
    const box = panel.current;
    if (!open || !box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const body = box.querySelector(".modal-body");
    const first = box.querySelector<HTMLElement>("[data-autofocus]") ?? (body ? tabStopsIn(body)[0] : undefined) ?? tabStopsIn(box)[0] ?? box;
    first.focus();

    const onKey = (event: KeyboardEvent) => {
      // WebKitGTK names Shift+Tab "Unidentified" (GTK's ISO_Left_Tab); its code is still Tab.
      if (event.key !== "Tab" && event.code !== "Tab") return;
      const dialogs = document.querySelectorAll('[aria-modal="true"]');
      if (dialogs[dialogs.length - 1] !== box) return;
      const stops = tabStopsIn(box);
      const index = stops.indexOf(document.activeElement as HTMLElement);
      const last = stops.length - 1;
      if (last < 0) {
        event.preventDefault();
        box.focus();
      } else if (event.shiftKey && index <= 0) {
        event.preventDefault();
        stops[last]?.focus();
      } else if (!event.shiftKey && (index < 0 || index === last)) {
        event.preventDefault();
        stops[0]?.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, [open, panel]);
}
