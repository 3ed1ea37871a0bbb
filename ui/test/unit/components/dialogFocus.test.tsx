import { act, fireEvent } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Modal } from "../../../src/components/Modal";
import { DeepLinkImportDialog } from "../../../src/frame/DeepLinkImportDialog";
import { AddSubscriptionModal } from "../../../src/pages/subscriptions/AddSubscriptionModal";
import { renderWithStore } from "../helpers";

const offer = { id: 1, url: "https://sub.example.net/list", host: "sub.example.net", name: "list" };

/** A button that opens `dialog` (given its open flag and its close callback) beside it. */
function Opener({ dialog }: { dialog: (open: boolean, close: () => void) => JSX.Element }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="opener" onClick={() => setOpen(true)}>
        open
      </button>
      {dialog(open, () => setOpen(false))}
    </>
  );
}

const dialogs: [string, (open: boolean, close: () => void) => JSX.Element, string][] = [
  ["the add dialog, on its first field", (open, close) => <AddSubscriptionModal open={open} onClose={close} />, "input.form-input"],
  ["the link's offer, on its Add button", (open, close) => <DeepLinkImportDialog offer={open ? offer : null} onAnswer={close} />, ".deep-link-add"],
  [
    "a dialog without controls in its body, on its close button",
    (open, close) => (
      <Modal open={open} onClose={close} title="T">
        <p>text</p>
      </Modal>
    ),
    ".modal-close",
  ],
];

const active = () => document.activeElement as HTMLElement;
const panel = () => document.querySelector(".modal-content") as HTMLElement;
const stops = () => [...panel().querySelectorAll<HTMLElement>("button, input")];

function openFromButton(dialog: (open: boolean, close: () => void) => JSX.Element) {
  renderWithStore(<Opener dialog={dialog} />);
  const opener = document.querySelector(".opener") as HTMLButtonElement;
  act(() => opener.focus());
  fireEvent.click(opener);
  return opener;
}

describe("a dialog holds the focus", () => {
  it.each(dialogs)("%s: the focus moves in on open", (_name, dialog, first) => {
    openFromButton(dialog);
    expect(active()).toBe(panel().querySelector(first));
  });

  it.each(dialogs)("%s: Tab and Shift+Tab go round inside it", (_name, dialog) => {
    openFromButton(dialog);
    const [head, tail] = [stops()[0] as HTMLElement, stops().at(-1) as HTMLElement];
    act(() => tail.focus());
    expect(fireEvent.keyDown(tail, { key: "Tab" })).toBe(false);
    expect(active()).toBe(head);
    expect(fireEvent.keyDown(head, { key: "Tab", shiftKey: true })).toBe(false);
    expect(active()).toBe(tail);
    // WebKitGTK's Shift+Tab: the key is "Unidentified", the code still Tab.
    act(() => head.focus());
    fireEvent.keyDown(head, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(active()).toBe(tail);
    // Focus that got outside (a click on the page) comes back with the next Tab.
    act(() => (document.querySelector(".opener") as HTMLElement).focus());
    fireEvent.keyDown(document.body, { key: "Tab" });
    expect(active()).toBe(head);
  });

  it.each(dialogs)("%s: Escape and the close button give the focus back to the opener", (_name, dialog) => {
    for (const close of [() => fireEvent.keyDown(window, { key: "Escape" }), () => fireEvent.click(panel().querySelector(".modal-close") as Element)]) {
      document.body.innerHTML = "";
      const opener = openFromButton(dialog);
      expect(active()).not.toBe(opener);
      close();
      expect(panel()).toBeNull();
      expect(active()).toBe(opener);
    }
  });

  it("only the newest of two open dialogs answers Tab", () => {
    renderWithStore(
      <>
        <Modal open onClose={() => undefined} title="first">
          <input className="first-field" />
        </Modal>
        <Modal open onClose={() => undefined} title="second">
          <input className="second-field" />
        </Modal>
      </>,
    );
    const second = document.querySelector(".second-field") as HTMLElement;
    expect(active()).toBe(second);
    const closes = document.querySelectorAll<HTMLElement>(".modal-close");
    // Past the second dialog's last control: round to its own first, not into the first dialog.
    fireEvent.keyDown(second, { key: "Tab" });
    expect(active()).toBe(closes[1]);
  });
});
