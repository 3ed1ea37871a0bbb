import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../../../src/api/commandApi";
import { defaultSettings } from "../../../src/api/types";
import { renderApp, settle, storedState, toastTexts } from "../helpers";

type App = ReturnType<typeof renderApp>;

async function connectedApp(language = "en"): Promise<App> {
  const app = renderApp({ state: storedState({ settings: { ...defaultSettings, language } }) });
  await settle();
  const status = await commandApi.connect("s1");
  act(() => app.store().dispatch({ type: "SET_STATUS", status }));
  await settle();
  return app;
}

async function nextPoll() {
  await act(() => vi.advanceTimersByTimeAsync(5000));
  await settle();
}

const toasts = (app: App) => toastTexts(app.store);

describe("the notice of a lost connection", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ["en", "Connection lost: the core stopped unexpectedly"],
    ["ru", "Соединение потеряно: ядро неожиданно остановилось"],
  ])("says once, in %s, that the core's end lost the connection", async (language, text) => {
    const app = await connectedApp(language);
    app.backend.dropConnection();
    await nextPoll();
    expect(toasts(app)).toEqual([["error", text]]);
    expect(app.store().state.connected).toBe(false);
    await nextPoll();
    expect(app.store().state.toastCounter).toBe(1);
  });

  it("says nothing when the user disconnects", async () => {
    const app = await connectedApp();
    const status = await commandApi.disconnect();
    act(() => app.store().dispatch({ type: "SET_STATUS", status }));
    await nextPoll();
    expect(toasts(app)).toEqual([]);
  });

  it("says nothing of a loss from before the page was shown", async () => {
    const app = renderApp({ state: storedState() });
    app.backend.core.lost = true;
    await settle();
    await nextPoll();
    expect(app.store().state.connectionLost).toBe(true);
    expect(toasts(app)).toEqual([]);
  });
});
