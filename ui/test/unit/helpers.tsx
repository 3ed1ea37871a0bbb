import { act, render } from "@testing-library/react";
import { StrictMode, type ReactNode } from "react";
import type { MockOptions, MockPersistedState } from "../../mock/backend";
import { installMockBridge } from "../../mock/install";
import type { ServerSummary } from "../../src/api/types";
import { AppRoot } from "../../src/frame/AppRoot";
import { AppStore, useStore, type StoreContextValue } from "../../src/store/AppStore";

/** Lets pending promise chains (the mock answers on microtasks) run to their end. */
export async function settle(rounds = 20): Promise<void> {
  await act(async () => {
    for (let round = 0; round < rounds; round += 1) await Promise.resolve();
  });
}

export function server(id: string, name: string, extra: Partial<ServerSummary> = {}): ServerSummary {
  return { id, name, address: `${id}.example.net`, port: 443, protocol: "vless", latency_ms: null, subscription_id: null, ...extra };
}

/** A stored state with two servers, the tour done, and the given changes. */
export function storedState(changes: Partial<MockPersistedState> = {}): Partial<MockPersistedState> {
  return {
    servers: [server("s1", "Alpha"), server("s2", "Beta")],
    onboarding_completed: true,
    ...changes,
  };
}

/** Renders children inside the store and hands out the store's value as it is now. */
export function renderWithStore(children: ReactNode, options: MockOptions = {}) {
  const { backend, bridge } = installMockBridge(options);
  const store: { current: StoreContextValue | null } = { current: null };
  function Probe() {
    store.current = useStore();
    return null;
  }
  const view = render(
    <StrictMode>
      <AppStore>
        <Probe />
        {children}
      </AppStore>
    </StrictMode>,
  );
  const current = (): StoreContextValue => {
    if (store.current === null) throw new Error("store not rendered");
    return store.current;
  };
  return { ...view, backend, bridge, store: current };
}

/** The whole interface against the mock. */
export function renderApp(options: MockOptions = {}) {
  return renderWithStore(<AppRoot />, options);
}

/** The whole interface with the stored state loaded, showing `page`. */
export async function renderPage(page: string, options: MockOptions = {}) {
  const app = renderApp({ ...options, state: storedState(options.state) });
  await settle();
  act(() => app.store().dispatch({ type: "SET_PAGE", page }));
  await settle();
  return app;
}

/** The texts of the toasts the store holds, oldest first, with their kinds. */
export function toastTexts(store: () => StoreContextValue): [string, string][] {
  return store().state.toasts.map((toast) => [toast.type, toast.message]);
}
