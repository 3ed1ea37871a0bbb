import {
  defaultSettings,
  type ConnectionStatus,
  type CoreTypeName,
  type LatencyPair,
  type RoutingRule,
  type ServerSummary,
  type Settings,
  type SubscriptionSummary,
} from "../api/types";

export type PageId = "home" | "subscriptions" | "routing" | "stats" | "logs" | "settings";
export type ToastKind = "info" | "success" | "error";

export interface Toast {
  id: number;
  message: string;
  type: ToastKind;
  /** A toast that stands for a lasting condition: at most one toast holds a key, and it stays
   * until the condition ends (REMOVE_TOAST_KEY) or the user closes it. */
  key?: string;
}

/** Everything more than one component of the interface needs. */
export interface StoreState {
  page: PageId | string;
  servers: ServerSummary[];
  subscriptions: SubscriptionSummary[];
  /** The server the user picked; the back end only ever sees it as the argument of `connect`. */
  selectedServerId: string | null;
  connected: boolean;
  /** The latest status said the connection was lost: its core ended by itself. */
  connectionLost: boolean;
  /** When the interface first saw the present connection up, in ms by its own clock. */
  connectedAt: number | null;
  serverName: string | null;
  coreType: CoreTypeName | string;
  socksPort: number;
  httpPort: number;
  settings: Settings;
  routingRules: RoutingRule[];
  defaultRoute: string;
  /** Oldest first. */
  toasts: Toast[];
  langTick: number;
  /** Download speeds in bytes per second, oldest first, at most `speedHistoryLimit`. */
  speedHistory: number[];
  onboardingCompleted: boolean;
  /** The last toast id handed out in this run; the first toast gets 1. */
  toastCounter: number;
}

export const speedHistoryLimit = 60;

export const initialState: StoreState = {
  page: "home",
  servers: [],
  subscriptions: [],
  selectedServerId: null,
  connected: false,
  connectionLost: false,
  connectedAt: null,
  serverName: null,
  coreType: "Xray",
  socksPort: 10808,
  httpPort: 10809,
  settings: defaultSettings,
  routingRules: [],
  defaultRoute: "proxy",
  toasts: [],
  langTick: 0,
  speedHistory: [],
  // True until the stored flag is known, so the tour never opens before the load (or after a failed one).
  onboardingCompleted: true,
  toastCounter: 0,
};

export type Action =
  | { type: "SET_PAGE"; page: PageId | string }
  | { type: "SET_SERVERS"; servers: ServerSummary[] }
  | { type: "ADD_SERVERS"; servers: ServerSummary[] }
  | { type: "REMOVE_SERVER"; id: string }
  | { type: "UPDATE_LATENCIES"; results: LatencyPair[] }
  | { type: "SET_SUBSCRIPTIONS"; subs: SubscriptionSummary[] }
  | { type: "SET_STATUS"; status: ConnectionStatus }
  | { type: "SELECT_SERVER"; id: string | null }
  | { type: "SET_SETTINGS"; settings: Settings }
  | { type: "ADD_TOAST"; toast: { message: string; type: ToastKind; key?: string } }
  | { type: "REMOVE_TOAST_KEY"; key: string }
  | { type: "REMOVE_TOAST"; id: number }
  | { type: "BUMP_LANG" }
  | { type: "PUSH_SPEED"; speed: number }
  | { type: "SET_ROUTING_RULES"; rules: RoutingRule[]; defaultRoute: string }
  | { type: "SET_ONBOARDING_COMPLETED"; completed: boolean };

export type Dispatch = (action: Action) => void;
