import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { setLanguage } from "../texts/translate";
import { reducer } from "./reducer";
import { initialState, type Dispatch, type StoreState, type ToastKind } from "./state";
import { runStartupLoad, type LoadState } from "./startupLoad";

/**
 * The mark by which the connection panel tells auto-reconnect that the next drop is the
 * user's own Disconnect, which must not be repaired.
 */
export interface UserDisconnectMark {
  /** Set just before the user's `disconnect` is sent. */
  mark(): void;
  /** Withdraws the mark (for example when that `disconnect` failed). */
  clear(): void;
  /** Reads and clears the mark; used by the auto-reconnect watcher. */
  take(): boolean;
}

export interface StoreContextValue {
  state: StoreState;
  dispatch: Dispatch;
  toast: (message: string, type?: ToastKind) => void;
  /**
   * Whether the start-up load has brought the stored data: "pending" until it answers, then
   * "loaded" or "failed". Pages must not save settings or rules unless it is "loaded", or they
   * would write the defaults over what is stored.
   */
  loadState: LoadState;
  userDisconnect: UserDisconnectMark;
}

const inert: StoreContextValue = {
  state: initialState,
  dispatch: () => undefined,
  toast: () => undefined,
  loadState: "pending",
  userDisconnect: { mark: () => undefined, clear: () => undefined, take: () => false },
};

const StoreContext = createContext<StoreContextValue>(inert);

/** The store's provider: the outermost element of the interface. */
export function AppStore({ children }: { children?: ReactNode }) {
  const [state, dispatch] = useReducer(reducer, initialState);
  const [loadState, setLoadState] = useState<LoadState>("pending");
  const loadStarted = useRef(false);
  const disconnectMarked = useRef(false);

  const toast = useCallback((message: string, type: ToastKind = "info") => {
    dispatch({ type: "ADD_TOAST", toast: { message, type } });
  }, []);

  const userDisconnect = useMemo<UserDisconnectMark>(
    () => ({
      mark: () => {
        disconnectMarked.current = true;
      },
      clear: () => {
        disconnectMarked.current = false;
      },
      take: () => {
        const marked = disconnectMarked.current;
        disconnectMarked.current = false;
        return marked;
      },
    }),
    [],
  );

  useEffect(() => {
    // Once per run, also under the development double mount.
    if (loadStarted.current) return;
    loadStarted.current = true;
    void runStartupLoad(dispatch, toast).then(setLoadState);
  }, [toast]);

  const language = state.settings.language;
  useEffect(() => {
    setLanguage(language);
  }, [language]);

  const value = useMemo(
    () => ({ state, dispatch, toast, loadState, userDisconnect }),
    [state, toast, loadState, userDisconnect],
  );
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

export function useStore(): StoreContextValue {
  return useContext(StoreContext);
}
