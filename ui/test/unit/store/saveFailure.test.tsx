import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../../../src/api/types";
import { saveEvent } from "../../../src/store/saveFailure";
import { renderApp, settle, storedState, toastTexts } from "../helpers";

type App = ReturnType<typeof renderApp>;

async function shownApp(language = "en"): Promise<App> {
  const app = renderApp({ state: storedState({ settings: { ...defaultSettings, language } }) });
  await settle();
  return app;
}

async function tell(app: App, payload: unknown) {
  act(() => app.backend.emit(saveEvent, payload));
  await settle();
}

const reason = "cannot write /home/user/.config/vorna/state.json.tmp-abc: No space left on device";

describe("the notice of failing saves", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ["en", `Changes could not be saved: ${reason}`],
    ["ru", `Не удалось сохранить изменения: ${reason}`],
  ])("shows the reason in %s until a save works again", async (language, text) => {
    const app = await shownApp(language);
    await tell(app, { failed: true, reason });
    expect(toastTexts(app.store)).toEqual([["error", text]]);
    // It outlasts any toast's lifetime: the condition has not ended.
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(toastTexts(app.store)).toEqual([["error", text]]);
    await tell(app, { failed: false });
    expect(toastTexts(app.store)).toEqual([]);
  });

  it("keeps one toast for one run of failures, and a new one for the next run", async () => {
    const app = await shownApp();
    await tell(app, { failed: true, reason: "first" });
    await tell(app, { failed: true, reason: "second" });
    expect(toastTexts(app.store)).toEqual([["error", "Changes could not be saved: second"]]);
    await tell(app, { failed: false });
    await tell(app, { failed: true, reason: "third" });
    expect(toastTexts(app.store)).toEqual([["error", "Changes could not be saved: third"]]);
  });

  it("leaves other toasts alone and ignores news it cannot read", async () => {
    const app = await shownApp();
    act(() => app.store().toast("Imported", "success"));
    for (const payload of [null, "failed", { failed: "yes" }, {}]) await tell(app, payload);
    expect(toastTexts(app.store)).toEqual([["success", "Imported"]]);
    await tell(app, { failed: true, reason });
    await tell(app, { failed: false });
    expect(toastTexts(app.store)).toEqual([["success", "Imported"]]);
  });
});
