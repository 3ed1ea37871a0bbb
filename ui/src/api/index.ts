export { commandApi, type CommandApi } from "./commandApi";
export { listenEvent, getStartupLinks, onNewLinks, type StopListening } from "./events";
export type { EventMessage, ScriptBridge } from "./bridge";
export * from "./types";
