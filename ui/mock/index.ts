export { MockBackend, createMockBackend, freshState, commandNames } from "./backend";
export type { MockOptions, MockPersistedState, MockSubscription, SubscriptionSource, CallRecord, HeldCalls } from "./backend";
export { createPageBridge, type PageBridge, type Transport } from "./pageBridge";
export { installMockBridge, uninstallMockBridge, bridgeGlobalName, mockGlobalName } from "./install";
