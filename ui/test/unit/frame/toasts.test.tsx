import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastStack, toastLifetime } from "../../../src/frame/ToastStack";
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

  it("each info toast vanishes 4000 ms after it appeared, whatever happens around it", async () => {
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

  it("keeps an error long enough to read it: longer for a longer text, within 8 s and 60 s", () => {
    const cases: [string, number][] = [
      ["Oops", 8000],
      ["x".repeat(100), 10000],
      ["x".repeat(300), 22000],
      ["x".repeat(5000), 60000],
    ];
    for (const [message, lifetime] of cases) expect(toastLifetime({ type: "error", message })).toBe(lifetime);
    expect(toastLifetime({ type: "info", message: "x".repeat(300) })).toBe(4000);
    expect(toastLifetime({ type: "success", message: "x".repeat(300) })).toBe(4000);
  });

  it("an error stays while the pointer is over it, and its time goes on when the pointer leaves", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    act(() => {
      store().toast("Core not found", "error");
      store().toast("info beside it");
    });
    const error = document.querySelector(".toast-error") as HTMLElement;
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(shown()).toEqual(["Core not found"]); // the info toast went after its 4000 ms
    fireEvent.mouseEnter(error);
    await act(() => vi.advanceTimersByTimeAsync(120000));
    expect(shown()).toEqual(["Core not found"]);
    fireEvent.mouseLeave(error);
    await act(() => vi.advanceTimersByTimeAsync(2999)); // 3000 ms were left of its 8000
    expect(shown()).toEqual(["Core not found"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shown()).toEqual([]);
  });

  it("a toast the pointer leaves near its end still stays 2000 ms", async () => {
    const { store } = renderWithStore(<ToastStack />);
    await settle();
    act(() => store().toast("Failed", "error"));
    await act(() => vi.advanceTimersByTimeAsync(7900));
    const error = document.querySelector(".toast-error") as HTMLElement;
    fireEvent.mouseEnter(error);
    fireEvent.mouseLeave(error);
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(shown()).toEqual(["Failed"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shown()).toEqual([]);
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
