export { AppStore, useStore, type StoreContextValue, type UserDisconnectMark } from "./AppStore";
export { reducer } from "./reducer";
export { initialState, speedHistoryLimit } from "./state";
export type { Action, Dispatch, PageId, StoreState, Toast, ToastKind } from "./state";
export { useStatusPoll } from "./statusPoll";
export { useAutoReconnect } from "./autoReconnect";
export { useConnectionLostNotice } from "./connectionLost";
export { runStartupLoad, type LoadState } from "./startupLoad";
