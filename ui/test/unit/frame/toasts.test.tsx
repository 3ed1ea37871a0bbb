import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastStack } from "../../../src/frame/ToastStack";
import { renderWithStore, settle } from "../helpers";

const shown = () => [...document.querySelectorAll(".toast span")].map((span) => span.textContent);

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("draws no stack without toasts, and one item per toast, oldest first, with its kind", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    expect(document.querySelector(".toast-stack")).toBeNull();
    act(() => {
      store().toast("first");
      store().toast("second", "success");
      store().toast("third", "error");
    });
    expect(shown()).toEqual(["first", "second", "third"]);
    expect([...document.querySelectorAll(".toast")].map((toast) => toast.className)).toEqual([
      "toast toast-info",
      "toast toast-success",
      "toast toast-error",
    ]);
  });

  it("each toast vanishes 4000 ms after it appeared, whatever happens around it", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    act(() => store().toast("a"));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    act(() => store().toast("b"));
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(shown()).toEqual(["a", "b"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shown()).toEqual(["b"]);
    act(() => store().toast("c")); // a new toast does not restart b's timer
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(shown()).toEqual(["c"]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(document.querySelector(".toast-stack")).toBeNull();
  });

  it("closes at once by hand, and its timer goes with it", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    act(() => {
      store().toast("a");
      store().toast("b");
    });
    fireEvent.click(screen.getAllByRole("button", { name: "Close" })[0] as HTMLElement);
    expect(shown()).toEqual(["b"]);
    expect(screen.getAllByRole("button")[0]?.textContent).toBe("×");
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(shown()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows outside text as text, never as markup", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    const hostile = 'Failed to fetch subscription: <img src=x onerror="window.__pwned=1"><b>bold</b>';
    act(() => store().toast(hostile, "error"));
    expect(shown()).toEqual([hostile]);
    expect(document.querySelector(".toast img, .toast b")).toBeNull();
  });
});
