import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderApp, settle, storedState } from "../helpers";

// The store drops the tour's switch to the page held here, as if its render came late.
const late = vi.hoisted(() => ({ page: null as string | null }));
vi.mock("../../../src/store/reducer", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../src/store/reducer")>();
  return {
    ...actual,
    reducer: (state: Parameters<typeof actual.reducer>[0], action: Parameters<typeof actual.reducer>[1]) =>
      action.type === "SET_PAGE" && action.page === late.page ? state : actual.reducer(state, action),
  };
});

const step = () => document.querySelector(".onboarding-step-content")?.getAttribute("data-step");
const tooltip = () => document.querySelector(".onboarding-tooltip") as HTMLElement;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function click(selector: string, text?: string) {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find((candidate) => text === undefined || candidate.textContent === text);
  fireEvent.click(found as HTMLElement);
  await settle();
  await advance(200);
}

describe("onboarding tour on a busy machine", () => {
  it("measures a spotlight step's target once its page is drawn, however late that is", async () => {
    vi.useFakeTimers();
    const app = renderApp({ state: storedState({ onboarding_completed: false }) });
    await settle();
    await click(".onboarding-lang-btn");
    await click(".onboarding-overlay button", "Show me around");
    await advance(300);
    expect(tooltip().style.visibility).toBe("visible");

    late.page = "subscriptions";
    await click(".onboarding-overlay button", "Next");
    expect(step()).toBe("subscriptions");
    await advance(1000);
    // Still on the home page: there is nothing to light yet.
    expect(app.store().state.page).toBe("home");
    expect(tooltip().style.visibility).toBe("hidden");

    late.page = null;
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "subscriptions" }));
    await advance(300);
    expect(document.querySelector(".sub-page")).not.toBeNull();
    expect(tooltip().style.visibility).toBe("visible");
    vi.useRealTimers();
  });
});
