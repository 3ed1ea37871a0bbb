import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type ConnectionStatus } from "../../../src/api/types";
import { reducer } from "../../../src/store/reducer";
import { initialState, type Action, type StoreState } from "../../../src/store/state";
import { server } from "../helpers";

const up: ConnectionStatus = { connected: true, server_name: "Alpha", core_type: "SingBox", socks_port: 1080, http_port: 1081 };
const down: ConnectionStatus = { connected: false, server_name: null, core_type: "Xray", socks_port: 10808, http_port: 10809 };
const a = server("a", "A", { latency_ms: 10 });
const b = server("b", "B", { latency_ms: 20 });
const c = server("c", "C", { latency_ms: 30 });
const sub = { id: "sub", name: "S", url: "https://s.test/", server_count: 1, updated_at: null };
const rule = { id: "1", domain: "x.test", action: "block" as const, enabled: true };
const run = (state: StoreState, ...actions: Action[]) => actions.reduce(reducer, state);

describe("reducer", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => vi.useRealTimers());

  // [what, state before, action, the keys the action changes]
  const table: [string, Partial<StoreState>, Action, Partial<StoreState>][] = [
    ["SET_PAGE", {}, { type: "SET_PAGE", page: "logs" }, { page: "logs" }],
    ["SET_SERVERS", { servers: [a] }, { type: "SET_SERVERS", servers: [b, c] }, { servers: [b, c] }],
    ["ADD_SERVERS appends, keeps duplicates", { servers: [a] }, { type: "ADD_SERVERS", servers: [a, b] }, { servers: [a, a, b] }],
    ["REMOVE_SERVER of the selected one clears the selection", { servers: [a, b], selectedServerId: "a" }, { type: "REMOVE_SERVER", id: "a" }, { servers: [b], selectedServerId: null }],
    ["REMOVE_SERVER of another keeps the selection", { servers: [a, b], selectedServerId: "a" }, { type: "REMOVE_SERVER", id: "b" }, { servers: [a] }],
    [
      "UPDATE_LATENCIES: null stored, later pair wins, others kept",
      { servers: [a, b, c] },
      { type: "UPDATE_LATENCIES", results: [["a", null], ["b", 5], ["b", 7], ["zz", 1]] },
      { servers: [{ ...a, latency_ms: null }, { ...b, latency_ms: 7 }, c] },
    ],
    ["SET_SUBSCRIPTIONS", {}, { type: "SET_SUBSCRIPTIONS", subs: [sub] }, { subscriptions: [sub] }],
    ["SELECT_SERVER", {}, { type: "SELECT_SERVER", id: "b" }, { selectedServerId: "b" }],
    ["SET_SETTINGS replaces the record whole", {}, { type: "SET_SETTINGS", settings: { ...defaultSettings, theme: "light" } }, { settings: { ...defaultSettings, theme: "light" } }],
    ["ADD_TOAST", {}, { type: "ADD_TOAST", toast: { message: "m", type: "error" } }, { toasts: [{ id: 1, message: "m", type: "error" }], toastCounter: 1 }],
    ["REMOVE_TOAST of an unknown id changes nothing", { toasts: [{ id: 1, message: "m", type: "info" }] }, { type: "REMOVE_TOAST", id: 9 }, {}],
    ["BUMP_LANG", { langTick: 4 }, { type: "BUMP_LANG" }, { langTick: 5 }],
    ["PUSH_SPEED", { speedHistory: [1] }, { type: "PUSH_SPEED", speed: 2 }, { speedHistory: [1, 2] }],
    ["SET_ROUTING_RULES", {}, { type: "SET_ROUTING_RULES", rules: [rule], defaultRoute: "direct" }, { routingRules: [rule], defaultRoute: "direct" }],
    ["SET_ONBOARDING_COMPLETED", {}, { type: "SET_ONBOARDING_COMPLETED", completed: false }, { onboardingCompleted: false }],
    ["an unknown action", {}, { type: "NOT_AN_ACTION" } as unknown as Action, {}],
  ];

  it.each(table)("%s", (_what, before, action, changed) => {
    const state = { ...initialState, ...before };
    const frozen = structuredClone(state);
    const next = reducer(state, action);
    expect(next).toEqual({ ...state, ...changed });
    expect(state).toEqual(frozen); // lists are replaced, never changed in place
  });

  it("numbers toasts 1, 2, 3 and removing 2 keeps 1 and 3 in order", () => {
    const add = (message: string): Action => ({ type: "ADD_TOAST", toast: { message, type: "info" } });
    const state = run(initialState, add("one"), add("two"), add("three"), { type: "REMOVE_TOAST", id: 2 }, add("four"));
    expect(state.toasts.map((toast) => [toast.id, toast.message])).toEqual([
      [1, "one"],
      [3, "three"],
      [4, "four"],
    ]);
  });

  it("SET_STATUS keeps the first connectedAt and the speeds while up, clears both when down", () => {
    let state = run(initialState, { type: "SET_STATUS", status: up });
    expect(state).toMatchObject({ connected: true, connectedAt: 1_700_000_000_000, serverName: "Alpha", coreType: "SingBox", socksPort: 1080, httpPort: 1081 });
    state = run(state, { type: "PUSH_SPEED", speed: 5 });
    vi.setSystemTime(1_700_000_009_000);
    state = run(state, { type: "SET_STATUS", status: up });
    expect(state.connectedAt).toBe(1_700_000_000_000);
    expect(state.speedHistory).toEqual([5]);
    state = run(state, { type: "SET_STATUS", status: down });
    expect(state).toMatchObject({ connected: false, connectedAt: null, serverName: null, coreType: "Xray", speedHistory: [] });
    // Already down: the speeds are emptied again and connectedAt stays null.
    state = run({ ...state, speedHistory: [1], connectedAt: 5 }, { type: "SET_STATUS", status: down });
    expect(state.speedHistory).toEqual([]);
    expect(state.connectedAt).toBeNull();
    vi.setSystemTime(1_700_000_020_000);
    expect(run(state, { type: "SET_STATUS", status: up }).connectedAt).toBe(1_700_000_020_000);
  });

  it("gives back the same state for a status or a speed that changes nothing, and a new one otherwise", () => {
    const connected = run(initialState, { type: "SET_STATUS", status: up });
    const quiet = { ...connected, speedHistory: Array<number>(60).fill(0) };
    // [what, state before, action, whether the state stays the same object]
    const cases: [string, StoreState, Action, boolean][] = [
      ["the same status while connected", connected, { type: "SET_STATUS", status: up }, true],
      ["the same status while disconnected", initialState, { type: "SET_STATUS", status: down }, true],
      ["a status with another port", connected, { type: "SET_STATUS", status: { ...up, http_port: 2000 } }, false],
      ["a status telling of a lost connection", connected, { type: "SET_STATUS", status: { ...up, connection_lost: true } }, false],
      ["a status down while up", connected, { type: "SET_STATUS", status: down }, false],
      ["a zero onto a full history of zeros", quiet, { type: "PUSH_SPEED", speed: 0 }, true],
      ["a zero onto a history not yet full", { ...connected, speedHistory: [0, 0] }, { type: "PUSH_SPEED", speed: 0 }, false],
      ["a speed onto a full history of zeros", quiet, { type: "PUSH_SPEED", speed: 1 }, false],
    ];
    for (const [what, before, action, same] of cases) expect(reducer(before, action) === before, what).toBe(same);
    expect(reducer(quiet, { type: "PUSH_SPEED", speed: 1 }).speedHistory).toEqual([...Array<number>(59).fill(0), 1]);
  });

  it("PUSH_SPEED keeps the newest 60 samples", () => {
    const pushes = Array.from({ length: 61 }, (_, index): Action => ({ type: "PUSH_SPEED", speed: index }));
    const state = run(initialState, ...pushes);
    expect(state.speedHistory).toHaveLength(60);
    expect(state.speedHistory[0]).toBe(1);
    expect(state.speedHistory.at(-1)).toBe(60);
  });

  it("starts from the documented initial values", () => {
    expect(initialState).toMatchObject({
      page: "home",
      selectedServerId: null,
      connected: false,
      connectedAt: null,
      coreType: "Xray",
      socksPort: 10808,
      httpPort: 10809,
      settings: defaultSettings,
      defaultRoute: "proxy",
      langTick: 0,
      onboardingCompleted: true,
    });
  });
});
