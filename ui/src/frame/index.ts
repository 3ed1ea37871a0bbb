export { AppRoot, statusPollPeriodMs } from "./AppRoot";
export { AppLayout } from "./AppLayout";
export { Sidebar } from "./Sidebar";
export { ToastStack, ToastItem, toastLifetimeMs } from "./ToastStack";
export { Spinner } from "./Spinner";
export * from "./icons";
export { navigationEntries, type NavigationEntry } from "./navigation";
export { importSubscription, splitWaiting, type DeepLinkContext, type ImportOffer, type WaitingSplit } from "./deepLinks";
export { DeepLinkImportDialog } from "./DeepLinkImportDialog";
