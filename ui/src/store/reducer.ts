import { speedHistoryLimit, type Action, type StoreState } from "./state";

const sameNumbers = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((value, index) => value === b[index]);

/**
 * `state` itself when `changes` hold nothing new, so the periodic status and speed updates of a
 * quiet connection render nothing; else `state` with the changes.
 */
function keepIfSame(state: StoreState, changes: Partial<StoreState>): StoreState {
  const same = (Object.keys(changes) as (keyof StoreState)[]).every((key) =>
    key === "speedHistory"
      ? sameNumbers(changes.speedHistory ?? [], state.speedHistory)
      : Object.is(changes[key], state[key]),
  );
  return same ? state : { ...state, ...changes };
}

/** The one place the store's state changes. Unknown actions leave it as it is. */
export function reducer(state: StoreState, action: Action): StoreState {
  switch (action.type) {
    case "SET_PAGE":
      return { ...state, page: action.page };
    case "SET_SERVERS":
      return { ...state, servers: action.servers };
    case "ADD_SERVERS":
      return { ...state, servers: [...state.servers, ...action.servers] };
    case "REMOVE_SERVER":
      return {
        ...state,
        servers: state.servers.filter((server) => server.id !== action.id),
        selectedServerId: state.selectedServerId === action.id ? null : state.selectedServerId,
      };
    case "UPDATE_LATENCIES": {
      // Later pairs overwrite earlier ones for the same id.
      const latencies = new Map(action.results);
      return {
        ...state,
        servers: state.servers.map((server) =>
          latencies.has(server.id) ? { ...server, latency_ms: latencies.get(server.id) ?? null } : server,
        ),
      };
    }
    case "SET_SUBSCRIPTIONS":
      return { ...state, subscriptions: action.subs };
    case "SET_STATUS": {
      const { status } = action;
      const was = state.connected;
      const now = status.connected;
      return keepIfSame(state, {
        connectedAt: now ? (was ? state.connectedAt : Date.now()) : null,
        connected: now,
        connectionLost: status.connection_lost === true,
        serverName: status.server_name,
        coreType: status.core_type,
        socksPort: status.socks_port,
        httpPort: status.http_port,
        speedHistory: now ? state.speedHistory : [],
      });
    }
    case "SELECT_SERVER":
      return { ...state, selectedServerId: action.id };
    case "SET_SETTINGS":
      return { ...state, settings: action.settings };
    case "ADD_TOAST": {
      const id = state.toastCounter + 1;
      const { message, type, key } = action.toast;
      // A keyed toast takes the place of the one its key already has.
      const others = key === undefined ? state.toasts : state.toasts.filter((toast) => toast.key !== key);
      return {
        ...state,
        toastCounter: id,
        toasts: [...others, key === undefined ? { id, message, type } : { id, message, type, key }],
      };
    }
    case "REMOVE_TOAST_KEY": {
      if (!state.toasts.some((toast) => toast.key === action.key)) return state;
      return { ...state, toasts: state.toasts.filter((toast) => toast.key !== action.key) };
    }
    case "REMOVE_TOAST": {
      if (!state.toasts.some((toast) => toast.id === action.id)) return state;
      return { ...state, toasts: state.toasts.filter((toast) => toast.id !== action.id) };
    }
    case "BUMP_LANG":
      return { ...state, langTick: state.langTick + 1 };
    case "PUSH_SPEED": {
      const speedHistory = [...state.speedHistory, action.speed].slice(-speedHistoryLimit);
      return sameNumbers(speedHistory, state.speedHistory) ? state : { ...state, speedHistory };
    }
    case "SET_ROUTING_RULES":
      return { ...state, routingRules: action.rules, defaultRoute: action.defaultRoute };
    case "SET_ONBOARDING_COMPLETED":
      return { ...state, onboardingCompleted: action.completed };
    default:
      return state;
  }
}
